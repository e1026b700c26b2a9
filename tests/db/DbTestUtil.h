#pragma once
// Shared by the db tests: a connection to a throw-away database under the
// test login, and a one-shot statement runner.
#include "tests/support/DbQuery.h"
#include "tests/support/DbSession.h"
#include "tests/support/TempDatabase.h"
