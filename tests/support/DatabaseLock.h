// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLockFile>

// One lock for the whole test environment, held by every test program that signs in against the
// test database or changes its shared tables (for example drops the event-socket password row), so
// that the test programs CTest runs side by side never see each other's fixtures. Take it once per
// program (initTestCase) and keep it to the end; it is not recursive.
class DatabaseLock
{
public:
    DatabaseLock();
    bool isLocked() const { return locked; }

private:
    QLockFile file;
    bool locked = false;
};
