#pragma once
// A disk for the journal writer that loses, at a power cut, every byte no fdatasync covered
// and every name (a new file, a rename, an unlink) no sync of its folder made durable.
// Files are inodes: a descriptor follows its file through renames, as the kernel's do.
#include "recovery/core/writer.h"
#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class SimulatedDisk : public recovery::FileOps {
public:
    struct File {
        QByteArray written, synced;
    };
    int failWritesWith = 0;  // errno for every write, 0 for none
    qint64 room = -1;        // bytes the disk takes before it is full (a truncation gives back); -1: no end
    // Called after every call the writer makes, outside the disk's lock: a test looks at what
    // a power cut at that moment would leave.
    std::function<void()> afterEachCall;
    // Called at the start of every fdatasync with its file's name, outside the disk's lock,
    // before the sync takes effect: a test holds it there to stand for a slow sync.
    std::function<void(const QByteArray& path)> duringSync;

    int openAppend(const QByteArray& path) override {
        int fd;
        {
            std::lock_guard<std::mutex> l(m);
            auto& f = files[path];
            if (!f) f = std::make_shared<File>();
            fd = ++lastFd;
            fds[fd] = path;
            open_[fd] = f;
        }
        seen();
        return fd;
    }
    qint64 write(int fd, const char* p, qint64 n) override {
        {
            std::lock_guard<std::mutex> l(m);
            if (failWritesWith) {
                errno = failWritesWith;
                return -1;
            }
            if (room >= 0) {
                // A disk that fills: a short write takes what fits, the next write fails.
                if (room == 0) {
                    errno = ENOSPC;
                    return -1;
                }
                n = std::min(n, room);
                room -= n;
            }
            open_.at(fd)->written.append(p, qsizetype(n));
        }
        seen();
        return n;
    }
    int fdatasync(int fd) override {
        if (duringSync) {
            QByteArray path;
            {
                std::lock_guard<std::mutex> l(m);
                path = fds.at(fd);
            }
            duringSync(path);
        }
        {
            std::lock_guard<std::mutex> l(m);
            File& f = *open_.at(fd);
            f.synced = f.written;
        }
        seen();
        return 0;
    }
    int truncate(int fd, qint64 size) override {
        {
            std::lock_guard<std::mutex> l(m);
            QByteArray& w = open_.at(fd)->written;
            if (room >= 0 && size < w.size()) room += w.size() - size;
            w.truncate(qsizetype(size));
        }
        seen();
        return 0;
    }
    qint64 size(int fd) override {
        std::lock_guard<std::mutex> l(m);
        return open_.at(fd)->written.size();
    }
    int close(int fd) override {
        std::lock_guard<std::mutex> l(m);
        fds.erase(fd);
        open_.erase(fd);
        return 0;
    }
    int unlink(const QByteArray& path) override {
        {
            std::lock_guard<std::mutex> l(m);
            if (!files.erase(path)) {
                errno = ENOENT;
                return -1;
            }
        }
        seen();
        return 0;
    }
    int rename(const QByteArray& from, const QByteArray& to) override {
        {
            std::lock_guard<std::mutex> l(m);
            auto it = files.find(from);
            if (it == files.end()) {
                errno = ENOENT;
                return -1;
            }
            files[to] = it->second;
            files.erase(from);
            // Open descriptors follow their file: those of the file renamed now name `to`,
            // those of the file it replaced name nothing any reader finds.
            for (auto& [fd, path] : fds) {
                if (path == to)
                    path = to + QByteArray("\0replaced", 9);
                else if (path == from)
                    path = to;
            }
        }
        seen();
        return 0;
    }
    // The folder's names as they are now become the ones a power cut keeps.
    int syncFolder(const QByteArray& folder) override {
        {
            std::lock_guard<std::mutex> l(m);
            auto inFolder = [&](const QByteArray& p) {
                return p.startsWith(folder + '/') && !p.mid(folder.size() + 1).contains('/');
            };
            for (auto it = named_.begin(); it != named_.end();) it = inFolder(it->first) ? named_.erase(it) : ++it;
            for (auto& [p, f] : files)
                if (inFolder(p)) named_[p] = f;
        }
        seen();
        return 0;
    }

    // What a reader finds after the power comes back: the names as the last sync of their
    // folder left them, each file's bytes as its last fdatasync left them.
    QByteArray afterPowerCut(const QByteArray& path) { return syncedOf(named_, path); }
    // The same where the filesystem had written every change of names meanwhile (as a
    // journalling one may at any moment), but still only the synced bytes.
    QByteArray afterPowerCutWithNamesKept(const QByteArray& path) { return syncedOf(files, path); }
    // Whether a file of that name is there at all after a power cut (an empty one too).
    bool namedAfterPowerCut(const QByteArray& path) {
        std::lock_guard<std::mutex> l(m);
        return named_.count(path) != 0;
    }
    // What a reader finds after the process alone died: the kernel has every write.
    QByteArray afterKill(const QByteArray& path) {
        std::lock_guard<std::mutex> l(m);
        auto it = files.find(path);
        return it != files.end() ? it->second->written : QByteArray();
    }

    std::mutex m;
    std::map<QByteArray, std::shared_ptr<File>> files;  // the names as a running process sees them
    std::map<int, QByteArray> fds;                      // each descriptor's file's name now
    int lastFd = 100;

private:
    void seen() {
        if (afterEachCall) afterEachCall();
    }
    QByteArray syncedOf(const std::map<QByteArray, std::shared_ptr<File>>& names, const QByteArray& path) {
        std::lock_guard<std::mutex> l(m);
        auto it = names.find(path);
        return it != names.end() ? it->second->synced : QByteArray();
    }
    std::map<QByteArray, std::shared_ptr<File>> named_;  // the names a power cut keeps
    std::map<int, std::shared_ptr<File>> open_;          // each descriptor's file
};
