// The platform layer's failure values: a Status is done or carries its
// reason, a Result its value or the reason it has none.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/Result.h"

namespace {

using platform::Failure;
using platform::Result;
using platform::Status;

TEST(Status, DoneUnlessMadeFromAFailureEvenOneWithoutAReason)
{
    const struct {
        const char* what;
        Status status;
        bool ok;
        std::string reason;
        int error;
    } cases[] = {
        {"made without a failure", Status(), true, "", 0},
        {"a failure with its reason and error", Failure{"/dev/ttyS4: does not exist", ENOENT}, false,
            "/dev/ttyS4: does not exist", ENOENT},
        {"a failure without a reason", Failure{}, false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.status.Ok(), c.ok);
        EXPECT_EQ(bool(c.status), c.ok);
        EXPECT_EQ(c.status.Reason(), c.reason);
        EXPECT_EQ(c.status.Error(), c.error);
    }
}

TEST(Result, HoldsItsValueOrItsFailureAndPassesTheFailureOn)
{
    const Result<int> value = 7;
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, 7);
    EXPECT_EQ(value.Reason(), "");
    EXPECT_TRUE(value.AsStatus());

    // A value that reads as "nothing" is still a value.
    const Result<std::string> empty = std::string();
    EXPECT_TRUE(empty);

    const Result<int> failed = Failure{"tcp://hall:4001: connection refused", ECONNREFUSED};
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.Reason(), "tcp://hall:4001: connection refused");
    EXPECT_EQ(failed.Error(), ECONNREFUSED);
    const Status passed = failed.AsStatus();
    EXPECT_FALSE(passed);
    EXPECT_EQ(passed.Reason(), failed.Reason());
    EXPECT_EQ(passed.Error(), ECONNREFUSED);
}

}  // namespace
