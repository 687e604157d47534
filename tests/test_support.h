// Shared helpers of the tests.
#pragma once

#include <string>
#include <vector>

#include "viewer/model.h"

namespace testing_support {

std::string DataPath(const std::string& relative);
std::vector<unsigned char> ReadFileBytes(const std::string& path);
std::string ReadFileText(const std::string& path);

// The golden fixture mesh, tests/data/golden/fixture.obj.
const viewer::Model& FixtureModel();

}  // namespace testing_support
