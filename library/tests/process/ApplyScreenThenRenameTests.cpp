// The apply screen's choices, then the Saved tab renames another layout.
#include "ApplyScreenLater.h"

using namespace qv::libraryprocess;

TEST_P(ApplyScreenLaterTest, EveryValueStaysAsTheUserLeftIt)
{
    chooseThenWriteLater();
}

INSTANTIATE_TEST_SUITE_P(ThenSavedTabRename, ApplyScreenLaterTest, ::testing::ValuesIn(casesThen(Later::SavedTabRename)), caseName);
