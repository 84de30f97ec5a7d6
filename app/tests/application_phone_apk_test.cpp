// The phone app package as the build links it in: here a generated dummy of a few megabytes
// (seeded bytes, not the phone app) linked by the same step, then written the way arata_apk
// writes the package.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "application/app.hpp"
#include "application/commands.hpp"
#include "application/phone_apk.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

extern "C" const char kroa_test_apk_start[];
extern "C" const char kroa_test_apk_end[];

namespace kroa {
namespace {

using test_support::read_file;

struct ApplicationPhoneApk : test_support::AppTest {
    App app{shell, autostart, {"kroa"}, data_folder(), box, clock, audio};
};

TEST_F(ApplicationPhoneApk, LinkedPackageIsWrittenByteForByte) {
    const std::string want = read_file(KROA_TEST_APK);
    ASSERT_GT(want.size(), 4u << 20);
    ASSERT_NE(want.find('\0'), std::string::npos);  // a NUL must not end the embedded bytes
    const std::string_view linked(kroa_test_apk_start,
                                  static_cast<std::size_t>(kroa_test_apk_end - kroa_test_apk_start));
    ASSERT_EQ(linked.size(), want.size());
    EXPECT_TRUE(linked == want) << "the linked bytes differ from the file";

    ASSERT_TRUE(write_and_show_phone_apk(app, data_folder(), linked).ok());
    const std::string file = data_folder() + "/Kroa-Kit/" + kPhoneApkFileName;
    EXPECT_TRUE(read_file(file) == want) << "the written package differs from the file";
    std::vector<std::string> ev = shell.events();
    EXPECT_EQ(std::count(ev.begin(), ev.end(), "reveal " + file), 1);
}

}  // namespace
}  // namespace kroa
