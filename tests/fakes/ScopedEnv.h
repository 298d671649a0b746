// An environment variable set for one scope, put back as it was on every way out of it.
// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace quorrel::fakes {

// A failing check returns from the middle of a test; this way it cannot leave the next test
// with another audio driver or data folder.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : Name(name), Had(qEnvironmentVariableIsSet(name)), Old(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (Had)
            qputenv(Name, Old);
        else
            qunsetenv(Name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* Name;
    bool Had;
    QByteArray Old;
};

}  // namespace quorrel::fakes
