#pragma once
// A session folder whose lock has been let go, as a process that died leaves it.
#include "recovery/core/session.h"
#include <QString>
#include <gtest/gtest.h>

inline QString orphanedSessionFolder(const QString& root) {
    recovery::HeldSession s;
    QString error;
    EXPECT_TRUE(recovery::HeldSession::create(root, s, error)) << error.toStdString();
    return s.folder();
}
