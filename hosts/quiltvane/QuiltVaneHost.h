#pragma once

#include "platform/Foundation/JSONWriter.h"
#include "platform/core/Ref.h"

namespace qv {

class QVLayoutMaker;
class UIApplication;
class UIApplicationDelegate;

// The application's start: the delegate, then the main interface (the
// window and the tab bar controller with the editor, the saved layouts and
// the layout server), driven from outside.
int QuiltVaneMain(int argc, char** argv);
void loadQuiltVaneMainInterface(UIApplication& application, UIApplicationDelegate& delegate);

// The editor of the running application, or null before it is made.
RefPtr<QVLayoutMaker> runningLayoutMaker();

// The driver commands of the application:
//   writelayout NAME [both|portrait|landscape]
//       writes the editor's layout to the user layouts folder as NAME
//   openlayout NAME
//       hands the user layout NAME to the editor, as "View / Modify" does
//   look
//       a dump small enough for a full grid, under "look": the selected
//       tab, whether the keyboard shows, the first responder, the alerts,
//       sheets and popovers, and the editor and library sections (not the
//       device, screen, orientation, application state, keyboard frame,
//       view tree or controllers)
//   dismisscard
//       taps the tutorial card in front away and answers once it has gone
//       (the chain's next card is then up, if it has one), with its title
//       under "dismissed"; a card still to come is waited for, as a driver
//       command waits for what it acts on
void registerQuiltVaneCommands();
// The "editor" section of the dump: the orientation, the grid (with the
// size panel's labels), every icon (number, frame, slot, selection), the
// buttons, the open panels and tutorial cards.
void writeEditorState(JSONWriter& writer);

} // namespace qv
