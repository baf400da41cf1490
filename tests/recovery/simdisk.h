#pragma once
// A disk for the journal writer that loses, at a power cut, every byte no fdatasync
// covered and every file whose name no folder sync made durable.
#include "recovery/core/writer.h"
#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>

class SimulatedDisk : public recovery::FileOps {
public:
    struct File {
        QByteArray written, synced;
        bool named = false;  // the folder entry survives a power cut
    };
    int failWritesWith = 0;  // errno for every write, 0 for none
    qint64 room = -1;        // bytes the disk takes before it is full (a truncation gives back); -1: no end

    int openAppend(const QByteArray& path) override {
        std::lock_guard<std::mutex> l(m);
        files.try_emplace(path);
        fds[++lastFd] = path;
        return lastFd;
    }
    qint64 write(int fd, const char* p, qint64 n) override {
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
        files[fds.at(fd)].written.append(p, qsizetype(n));
        return n;
    }
    int fdatasync(int fd) override {
        std::lock_guard<std::mutex> l(m);
        File& f = files[fds.at(fd)];
        f.synced = f.written;
        return 0;
    }
    int truncate(int fd, qint64 size) override {
        std::lock_guard<std::mutex> l(m);
        QByteArray& w = files[fds.at(fd)].written;
        if (room >= 0 && size < w.size()) room += w.size() - size;
        w.truncate(qsizetype(size));
        return 0;
    }
    qint64 size(int fd) override {
        std::lock_guard<std::mutex> l(m);
        return files[fds.at(fd)].written.size();
    }
    int close(int fd) override {
        std::lock_guard<std::mutex> l(m);
        fds.erase(fd);
        return 0;
    }
    int unlink(const QByteArray& path) override {
        std::lock_guard<std::mutex> l(m);
        if (!files.erase(path)) {
            errno = ENOENT;
            return -1;
        }
        return 0;
    }
    int rename(const QByteArray& from, const QByteArray& to) override {
        std::lock_guard<std::mutex> l(m);
        auto node = files.extract(from);
        if (node.empty()) {
            errno = ENOENT;
            return -1;
        }
        node.key() = to;
        files.erase(to);
        files.insert(std::move(node));
        // Open descriptors follow their file, as the kernel's do: those of the file renamed
        // now name `to`, those of the file it replaced name nothing any reader finds.
        for (auto& [fd, path] : fds) {
            if (path == to)
                path = to + QByteArray("\0replaced", 9);
            else if (path == from)
                path = to;
        }
        return 0;
    }
    int syncFolder(const QByteArray&) override {
        std::lock_guard<std::mutex> l(m);
        for (auto& [p, f] : files) f.named = true;
        return 0;
    }

    // What a reader finds after the power comes back.
    QByteArray afterPowerCut(const QByteArray& path) {
        std::lock_guard<std::mutex> l(m);
        auto it = files.find(path);
        return it != files.end() && it->second.named ? it->second.synced : QByteArray();
    }
    // What a reader finds after the process alone died: the kernel has every write.
    QByteArray afterKill(const QByteArray& path) {
        std::lock_guard<std::mutex> l(m);
        auto it = files.find(path);
        return it != files.end() ? it->second.written : QByteArray();
    }

    std::mutex m;
    std::map<QByteArray, File> files;
    std::map<int, QByteArray> fds;
    int lastFd = 100;
};
