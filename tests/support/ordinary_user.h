#pragma once
// Runs part of a test as an ordinary user. Root ignores file permissions and the suite
// runs as root in CI, so a case about a file its user may not read or write proves
// nothing there unless it drops root first. Only the calling thread changes its
// credentials (raw system calls: glibc's wrappers would change every thread), and the
// saved user id 0 brings root back afterwards. Run by an ordinary user, nothing changes.
#include <QFile>
#include <QString>
#include <functional>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

// While alive, this thread runs as the user nobody when the process is root.
class AsOrdinaryUser {
public:
    static constexpr long nobody = 65534;
    AsOrdinaryUser() {
        if (geteuid() != 0) return;
        dropped_ = syscall(SYS_setresgid, nobody, nobody, -1L) == 0 && syscall(SYS_setresuid, nobody, nobody, -1L) == 0;
        EXPECT_TRUE(dropped_) << "could not drop root's privileges for a permission case";
    }
    ~AsOrdinaryUser() {
        if (!dropped_) return;
        EXPECT_EQ(syscall(SYS_setresuid, 0L, 0L, -1L), 0);
        EXPECT_EQ(syscall(SYS_setresgid, 0L, 0L, -1L), 0);
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

private:
    bool dropped_ = false;
};

// Runs `body` as an ordinary user in `folder`, which is opened to every user first (a
// temporary folder is its maker's alone), so the body can make and use its own files.
inline void asOrdinaryUserIn(const QString& folder, const std::function<void()>& body) {
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777))) << folder.toStdString();
    AsOrdinaryUser user;
    body();
}
