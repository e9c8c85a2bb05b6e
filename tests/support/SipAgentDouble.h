// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SipAgent.h"

#include <QThread>

#include <atomic>
#include <stdexcept>

// Stands in for the SIP agent in sign-in tests: counts the calls and starts, fails or throws as told.
class SipAgentDouble : public SipAgent
{
public:
    enum Outcome
    {
        Starts,
        Fails,
        Throws
    };

    bool isInitialized() const override { return running; }
    bool init() override
    {
        ++initCalls;
        initEntered = true;
        if (initDelayMs > 0)
            QThread::msleep(initDelayMs); // a slow start, for the tests that cancel during it
        initFinished = true;
        if (outcome == Throws)
            throw std::runtime_error("SIP start threw");
        if (outcome == Fails) {
            initError = failText;
            return false;
        }
        running = true;
        return true;
    }
    bool destroy() override
    {
        ++destroyCalls;
        running = false;
        return true;
    }

    void reset()
    {
        running = false;
        outcome = Starts;
        failText.clear();
        initError.clear();
        initDelayMs = 0;
        initCalls = 0;
        destroyCalls = 0;
        initEntered = false;
        initFinished = false;
    }

    std::atomic<bool> running{false};
    std::atomic<int> outcome{Starts};
    QByteArray failText;
    std::atomic<int> initDelayMs{0};
    std::atomic<int> initCalls{0};
    std::atomic<int> destroyCalls{0};
    std::atomic<bool> initEntered{false};
    std::atomic<bool> initFinished{false};
};
