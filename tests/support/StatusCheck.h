// A platform Status or Result as a GoogleTest assertion: a failure shows its
// reason, so ASSERT_TRUE(Done(device.Open(path))) says why the open failed.
#pragma once
#include <gtest/gtest.h>

#include "platform/Result.h"

template<class R>::testing::AssertionResult Done(const R& result)
{
    if (result.Ok())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "failed: " << result.Reason();
}
