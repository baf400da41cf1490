#pragma once
#include <QString>
#include <exception>

// A platform error raised inside a handler: the number and text the window system gives.
struct PlatformError : std::exception {
    PlatformError(int number, QString description)
        : Number(number), Description(std::move(description)), utf8_(Description.toUtf8()) {}
    const char* what() const noexcept override { return utf8_.constData(); }
    int Number;
    QString Description;

private:
    QByteArray utf8_;
};

// The common dialog's answer to Cancel while CancelError is set.
constexpr int cdlCancel = 32755;
