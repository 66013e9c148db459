// The fixture of the kernel's tests that run on each instruction-set path:
// the path named by the parameter is forced, so that a path the processor
// would not pick, or that would hand a text over, runs too; a path this
// processor cannot run is skipped, and says so.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "reindent_json_paths.h"

class forced_path_test : public testing::TestWithParam<std::string_view> {
protected:
    void SetUp() override
    {
        const auto usable = reindent_json_paths();
        if (std::find(usable.begin(), usable.end(), GetParam()) == usable.end())
            GTEST_SKIP() << "this processor cannot run the " << GetParam() << " path";
        ASSERT_TRUE(reindent_json_force_path(GetParam()));
    }
    void TearDown() override { reindent_json_route_by_processor(); }
};

// The parameters' names in the tests' names: the paths'.
inline std::string path_name(const testing::TestParamInfo<std::string_view>& info)
{
    return std::string(info.param);
}
