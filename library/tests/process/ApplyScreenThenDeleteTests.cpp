// The apply screen's choices, then the Saved tab deletes another layout.
#include "ApplyScreenLater.h"

using namespace qv::libraryprocess;

TEST_P(ApplyScreenLaterTest, EveryValueStaysAsTheUserLeftIt)
{
    chooseThenWriteLater();
}

INSTANTIATE_TEST_SUITE_P(ThenSavedTabDelete, ApplyScreenLaterTest, ::testing::ValuesIn(casesThen(Later::SavedTabDelete)), caseName);
