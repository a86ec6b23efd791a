// The apply screen's choices, then folder mode, then SpringBoard starts again.
#include "ApplyScreenLater.h"

using namespace qv::libraryprocess;

TEST_P(ApplyScreenLaterTest, EveryValueStaysAsTheUserLeftIt)
{
    chooseThenWriteLater();
}

INSTANTIATE_TEST_SUITE_P(ThenFolderModeAndRestart, ApplyScreenLaterTest, ::testing::ValuesIn(casesThen(Later::FolderModeAndRestart)), caseName);
