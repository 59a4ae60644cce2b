#pragma once

// Widgets pressed by name, for tests that drive a whole program from outside it, without a mouse.

/// When the environment variable LUMENO_TEST_PRESSES holds a comma-separated list of names, presses the named widgets
/// with the left mouse button in that order, each as soon as a visible and enabled one is shown in any window, open
/// message boxes included, that no modal box or spinner blocks; a label shows once it holds text. A name matches a
/// widget's object name or its "action" property. LUMENO_TEST_FOLDER is the answer of the first folder dialog. Without
/// the variables nothing happens.
namespace ScriptedPresses {

void startFromEnvironment();

} // namespace ScriptedPresses
