// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLockFile>

// One lock for the whole test environment, held by every test program that signs in against the
// test database or changes the table options (for example drops the event-socket password row), so
// that test programs running side by side never see each other's fixtures. CTest already runs such
// programs one at a time (a program whose source names this class takes the resource lock
// "test-database", tests/CMakeLists.txt), so under CTest no waiting for it counts against a program's
// time limit; the lock keeps programs started otherwise apart. The record tests keep to their own
// tables and take a lock of their own on the server (RecordsDatabase). Take it once per program
// (initTestCase) and keep it to the end; it is not recursive.
class DatabaseLock
{
public:
    DatabaseLock();
    bool isLocked() const { return locked; }

private:
    QLockFile file;
    bool locked = false;
};
