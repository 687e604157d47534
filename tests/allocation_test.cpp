// The frame loop allocates nothing: every table is fixed, and the one heap block is taken at
// start-up. Counted by replacing the global allocation functions in this test program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

#include "platform/headless_machine.h"
#include "platform/pc_keys.h"
#include "test_support.h"
#include "viewer/program.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++g_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

long PassAllocations(const viewer::Model& model, display::Form fill) {
  platform::HeadlessMachine::Options options;
  options.passLimit = std::numeric_limits<int64_t>::max();
  options.console = nullptr;
  // Turning about one axis, then the other, with keys read along the way.
  options.keys = {{1, false, platform::ExtendedKey(platform::scan::kRight)},
                  {400, false, platform::ExtendedKey(platform::scan::kUp)},
                  {700, true, platform::ExtendedKey(platform::scan::kLeft)}};
  platform::HeadlessMachine machine(options);
  viewer::Program program(machine, model);
  program.StartUp();
  program.display().fill = fill;
  const long before = g_allocations.load();
  int drawn = 0;
  for (int pass = 1; pass <= 1000; ++pass) {
    viewer::PassReport report;
    program.RunPass(report);
    drawn += report.drawn;
  }
  EXPECT_EQ(drawn, 999);  // the key arriving during pass 700 abandons it
  return g_allocations.load() - before;
}

TEST(FrameLoop, AThousandPassesAllocateNothing) {
  for (const display::Form fill : display::kEveryForm) {
    if (!display::FormRuns(fill)) continue;
    SCOPED_TRACE(display::FormName(fill));
    EXPECT_EQ(PassAllocations(viewer::BuiltInModel(), fill), 0);
    EXPECT_EQ(PassAllocations(testing_support::FixtureModel(), fill), 0);
  }
}

int* volatile g_escape = nullptr;

TEST(FrameLoop, TheCounterSeesAllocations) {
  const long before = g_allocations.load();
  g_escape = new int(3);  // kept where the compiler cannot drop it
  EXPECT_EQ(g_allocations.load() - before, 1);
  delete g_escape;
}

}  // namespace
