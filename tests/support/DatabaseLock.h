// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLockFile>

// One lock for the whole test environment, held by every test program that signs in against the
// test database or changes the table options (for example drops the event-socket password row), so
// that the test programs CTest runs side by side never see each other's fixtures. The record tests
// keep to their own tables and take a lock of their own on the server (RecordsDatabase). Take it once per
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
