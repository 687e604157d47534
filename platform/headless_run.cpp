#include "platform/headless_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <filesystem>
#include <optional>
#include <vector>

#include "machine/exit_codes.h"
#include "machine/machine.h"
#include "platform/file_io.h"
#include "platform/png_writer.h"
#include "platform/progress_line.h"
#include "platform/signals.h"
#include "platform/system.h"
#include "platform/trace.h"
#include "viewer/program.h"

namespace platform {
namespace {

void Report(std::FILE* errors, const std::string& message) {
  std::fprintf(errors, "viewer: %s\n", OneLine(message).c_str());
}

// Whether `file` would land directly in `dir`, however either is spelled.
bool IsInDirectory(const std::string& file, const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  const fs::path parent = fs::weakly_canonical(fs::absolute(file, ignored), ignored).parent_path();
  return parent == fs::weakly_canonical(fs::absolute(dir, ignored), ignored);
}

// An earlier run's frames in the frames directory would mix with this run's: refused unless
// --overwrite is given. Sets `earlier` to their names.
int CheckEarlierFrames(const HeadlessOptions& options, std::vector<std::string>& earlier,
                       std::FILE* errors) {
  std::string error;
  if (!NamesLike(options.framesDir, "pass-", ".png", earlier, error)) {
    Report(errors, "--frames: " + error);
    return machine::kExitUsage;
  }
  if (!earlier.empty() && !options.overwrite) {
    Report(errors, "--frames: " + options.framesDir + " already holds " +
                       std::to_string(earlier.size()) +
                       " pass-*.png frames of an earlier run; give --overwrite to remove them "
                       "first, or choose another folder");
    return machine::kExitUsage;
  }
  return machine::kExitNormal;
}

// --overwrite: the earlier frames go, and only they. Every removal is checked possible
// before the first is made, so that a refusal leaves them all.
bool CheckRemovals(const HeadlessOptions& options, const std::vector<std::string>& earlier,
                   std::FILE* errors) {
  std::string error;
  for (const std::string& name : earlier) {
    if (!CheckRemovable("--overwrite", options.framesDir, name, error)) {
      Report(errors, error);
      return false;
    }
  }
  return true;
}

// Done last of the preparations, so that a run refused for another reason leaves them.
bool RemoveEarlierFrames(const HeadlessOptions& options, const std::vector<std::string>& earlier,
                         std::FILE* errors) {
  for (const std::string& name : earlier) {
    const std::string path = options.framesDir + "/" + name;
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      Report(errors, "--overwrite: cannot remove " + path + ": " + SystemReason(errno));
      return false;
    }
  }
  return true;
}

// The frames directory, made when it is not there and held for this run alone: two runs
// into one folder would mix their frames. `created` says whether this run made it.
int PrepareFramesDirectory(const HeadlessOptions& options, bool exists, DirectoryLock& lock,
                           bool& created, std::FILE* errors) {
  created = false;
  if (!exists) {
    if (os::MakeDirectory(options.framesDir)) {
      created = true;
    } else if (errno != EEXIST) {  // EEXIST: another run made it a moment ago
      Report(errors, "--frames: cannot create " + options.framesDir + ": " + SystemReason(errno));
      return machine::kExitUsage;
    }
  }
  std::string error;
  if (!lock.Lock("--frames", options.framesDir, error)) {
    // Even one this run made is the other run's now.
    created = false;
    Report(errors, error);
    return machine::kExitUsage;
  }
  return machine::kExitNormal;
}

// The failure of an output in the run: a broken pipe ends it as its signal does.
int OutputFailed(const OutputFailure& failure, std::FILE* out, std::FILE* errors) {
  NoteFailedWrite(failure.number);
  std::fflush(out);
  if (const int signal = EndingSignal()) return 128 + signal;
  Report(errors, failure.what());
  return machine::kExitOutputFailed;
}

// What the checks found, for the preparations.
struct CheckedOutputs {
  bool framesDirExists = false;
};

// Every output path is checked before anything is created, so that a refused command line
// leaves the file system as it found it.
int CheckOutputs(const HeadlessOptions& options, CheckedOutputs& checked, std::FILE* errors) {
  std::string error;
  if (!options.framesDir.empty() &&
      !CheckOutputDirectory("--frames", options.framesDir, checked.framesDirExists, error)) {
    Report(errors, error);
    return machine::kExitUsage;
  }
  if (!options.gifPath.empty()) {
    // Asked first: the frames directory may not exist yet, and the other check would then
    // only say that the animation's directory is missing.
    if (!options.framesDir.empty() && IsInDirectory(options.gifPath, options.framesDir)) {
      Report(errors, "--gif: " + options.gifPath +
                         " is in the --frames directory, which holds the frames only");
      return machine::kExitUsage;
    }
    if (!CheckOutputFile("--gif", options.gifPath, error)) {
      Report(errors, error);
      return machine::kExitUsage;
    }
  }
  return machine::kExitNormal;
}

// The outputs made ready: the frames directory created if it is missing and held for this
// run, the earlier frames in it checked, the animation opened, and last the earlier frames
// removed.
int PrepareOutputs(const HeadlessOptions& options, const CheckedOutputs& checked,
                   DirectoryLock& framesLock, std::optional<GifWriter>& gif, std::FILE* errors) {
  bool createdFramesDir = false;
  if (!options.framesDir.empty()) {
    const int prepared = PrepareFramesDirectory(options, checked.framesDirExists, framesLock,
                                                createdFramesDir, errors);
    if (prepared != machine::kExitNormal) return prepared;
  }
  std::vector<std::string> earlierFrames;
  if (!options.framesDir.empty() && !createdFramesDir) {
    const int found = CheckEarlierFrames(options, earlierFrames, errors);
    if (found != machine::kExitNormal) return found;
    if (!CheckRemovals(options, earlierFrames, errors)) return machine::kExitUsage;
  }
  std::string error;
  if (!options.gifPath.empty()) {
    gif.emplace(options.outputScale);
    if (!gif->Open(options.gifPath, error)) {
      if (createdFramesDir) rmdir(options.framesDir.c_str());
      Report(errors, "--gif: " + error);
      return machine::kExitUsage;
    }
  }
  if (!RemoveEarlierFrames(options, earlierFrames, errors)) return machine::kExitUsage;
  return machine::kExitNormal;
}

// Runs the program on `machine` and sets `code` to its exit code. False when the run was cut
// short, by an ending signal or an output that failed: the unfinished animation is then
// dropped, `code` is the run's, and there is nothing left to finish.
bool RunOn(HeadlessMachine& machine, const viewer::Model& model, int64_t passes,
           viewer::PassMonitor* trace, std::optional<display::Forms> forms,
           std::optional<GifWriter>& gif, std::FILE* out, std::FILE* errors, int& code) {
  try {
    // Gone, and its line cleared, before anything below speaks.
    ProgressLine progress(errors, passes, trace);
    code = viewer::RunProgram(machine, model, &progress, forms);
  } catch (const machine::ProgramExit& exit) {
    code = exit.code;
  } catch (const EndedBySignal& ended) {
    // Whole frames stay; the animation is not whole and goes with its temporary file.
    if (gif) gif->Discard();
    std::fflush(out);
    code = 128 + ended.signal;
    return false;
  } catch (const OutputFailure& failure) {
    if (gif) gif->Discard();
    code = OutputFailed(failure, out, errors);
    return false;
  }
  return true;
}

// The animation completed however the program ended, a break included, and the standard
// output flushed; `code` is the program's, returned unless an output fails here.
int FinishOutputs(const HeadlessOptions& options, const HeadlessMachine& machine,
                  std::optional<GifWriter>& gif, std::FILE* out, std::FILE* errors, int code) {
  std::string error;
  if (gif && !gif->Finish(machine.VideoMemory().data(), machine.Dac(), error)) {
    return OutputFailed(OutputFailure(error), out, errors);
  }
  if (std::fflush(out) != 0 || std::ferror(out) != 0) {
    const int number = errno;
    return OutputFailed(
        OutputFailure("cannot write the standard output: " + SystemReason(number), number), out,
        errors);
  }
  // A run that was asked for no output ends silently otherwise, which looks like a failure.
  if (options.framesDir.empty() && !gif && !options.trace) {
    Report(errors,
           "nothing was written: --frames DIR, --gif FILE and --trace write the run's "
           "frames, animation and trace");
  }
  return code;
}

}  // namespace

std::string FrameFileName(int64_t pass) {
  char name[40];
  std::snprintf(name, sizeof name, "pass-%06" PRId64 ".png", pass);
  return name;
}

void FrameFiles::FrameShown(int64_t pass, const uint8_t* pixels, const DacTable& dac) {
  std::string error;
  if (!framesDir_.empty() &&
      !WriteFramePng(framesDir_ + "/" + FrameFileName(pass), pixels, dac, outputScale_, error)) {
    throw OutputFailure(error);
  }
  if (gif_ != nullptr && !gif_->AddFrame(pixels, dac, error)) throw OutputFailure(error);
}

int RunHeadless(const HeadlessOptions& options, const viewer::Model& model, std::FILE* out,
                std::FILE* errors) {
  CheckedOutputs checked;
  if (const int refused = CheckOutputs(options, checked, errors); refused != machine::kExitNormal) {
    return refused;
  }
  DirectoryLock framesLock;  // held to the end of the run
  std::optional<GifWriter> gif;
  if (const int refused = PrepareOutputs(options, checked, framesLock, gif, errors);
      refused != machine::kExitNormal) {
    return refused;
  }

  FrameFiles frames(options.framesDir, gif ? &*gif : nullptr, options.outputScale);
  TraceMonitor trace(out);
  HeadlessMachine::Options machineOptions;
  machineOptions.keys = options.keys;
  machineOptions.passLimit = options.passes;
  machineOptions.sink = options.framesDir.empty() && !gif ? nullptr : &frames;
  machineOptions.console = out;
  HeadlessMachine machine(std::move(machineOptions));

  int code = machine::kExitNormal;
  if (!RunOn(machine, model, options.passes, options.trace ? &trace : nullptr, options.forms, gif,
             out, errors, code)) {
    return code;
  }
  return FinishOutputs(options, machine, gif, out, errors, code);
}

}  // namespace platform
