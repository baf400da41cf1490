#pragma once
// Real files in watched folders, and what a power cut would leave of them. It stands in for
// the syncs of base/durable.h while it lives: each is done for real, and at each the disk's
// state is recorded: a file's bytes as fdatasync found them survive, and a folder's names as
// its fsync found them. Every file in the watched folders when it starts is on the disk
// already. Each file it met is held open, so no new file takes its inode number.
// POSIX only; the syncs may come from any thread.
#include "base/durable.h"
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

class ShadowDisk : public durable::Syncs {
public:
    explicit ShadowDisk(const QStringList& folders) {
        for (const QString& f : folders) {
            const QByteArray dir = QFile::encodeName(QDir(f).absolutePath());
            for (const auto& [path, key] : listing(dir)) {
                named_[path] = key;
                inodes_[key].synced = readAll(inodes_[key].held);
            }
        }
        durable::setSyncs(this);
    }
    ~ShadowDisk() override {
        durable::setSyncs(nullptr);
        for (auto& [key, n] : inodes_)
            if (n.held >= 0) ::close(n.held);
    }
    ShadowDisk(const ShadowDisk&) = delete;
    ShadowDisk& operator=(const ShadowDisk&) = delete;

    // Called at each sync before it is done: a test looks at what a power cut then would leave.
    std::function<void()> beforeEachSync;
    int syncs = 0;

    int syncData(int fd) override {
        if (beforeEachSync) beforeEachSync();
        if (::fdatasync(fd) != 0) return -1;
        std::lock_guard<std::mutex> l(m_);
        ++syncs;
        struct stat st {};
        if (::fstat(fd, &st) != 0) return -1;
        Inode& n = inode({st.st_dev, st.st_ino}, QByteArray("/proc/self/fd/") + QByteArray::number(fd));
        n.synced = readAll(n.held);
        return 0;
    }
    int syncFolder(const QByteArray& folder) override {
        if (beforeEachSync) beforeEachSync();
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return -1;
        const int r = ::fsync(fd);
        ::close(fd);
        if (r != 0) return -1;
        std::lock_guard<std::mutex> l(m_);
        ++syncs;
        const QByteArray dir = QFile::encodeName(QDir(QFile::decodeName(folder)).absolutePath());
        for (auto it = named_.begin(); it != named_.end();) it = parentOf(it->first) == dir ? named_.erase(it) : ++it;
        for (const auto& [path, key] : listing(dir)) named_[path] = key;
        return 0;
    }

    // What a reader finds at `path` after the power comes back: null when the name is gone.
    QByteArray afterPowerCut(const QString& path) {
        std::lock_guard<std::mutex> l(m_);
        auto it = named_.find(QFile::encodeName(path));
        return it == named_.end() ? QByteArray() : inodes_[it->second].synced;
    }
    // The same where the filesystem had written every change of names meanwhile (as a
    // journalling one may at any moment), but still only the synced bytes.
    QByteArray afterPowerCutWithNamesKept(const QString& path) {
        std::lock_guard<std::mutex> l(m_);
        struct stat st {};
        const QByteArray p = QFile::encodeName(path);
        if (::stat(p.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
        return inode({st.st_dev, st.st_ino}, p).synced;
    }

private:
    using Key = std::pair<dev_t, ino_t>;
    struct Inode {
        int held = -1;
        QByteArray synced;  // never synced: nothing
    };
    Inode& inode(const Key& key, const QByteArray& openAs) {
        Inode& n = inodes_[key];
        if (n.held < 0) n.held = ::open(openAs.constData(), O_RDONLY | O_CLOEXEC);
        return n;
    }
    static QByteArray parentOf(const QByteArray& path) { return path.left(path.lastIndexOf('/')); }
    static QByteArray readAll(int fd) {
        QByteArray all;
        char buf[65536];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(fd, buf, sizeof buf, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            all.append(buf, n);
            at += n;
        }
        return all;
    }
    // The regular files in `dir` and their inodes (each held from here on).
    std::map<QByteArray, Key> listing(const QByteArray& dir) {
        std::map<QByteArray, Key> out;
        DIR* d = ::opendir(dir.constData());
        if (!d) return out;
        while (const dirent* e = ::readdir(d)) {
            const QByteArray path = dir + '/' + e->d_name;
            struct stat st {};
            if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            const Key key{st.st_dev, st.st_ino};
            inode(key, path);
            out[path] = key;
        }
        ::closedir(d);
        return out;
    }
    std::mutex m_;
    std::map<QByteArray, Key> named_;  // the names a power cut keeps
    std::map<Key, Inode> inodes_;
};
