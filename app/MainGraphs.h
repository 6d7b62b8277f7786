// The starting state of the main window's three graph controls: MainGraph
// (the large graph of the "Signal" tab), MomentGraph (the sounding curve
// beside it) and SystemGraph (the "System" tab). These are the values the
// operator sees before the first sounding and every property keeps until the
// engine's graph set-up or a graph preset changes it.
//
// The main window calls SetupMainWindowGraphs once, right after creating the
// three controls and before any other code touches them.
#pragma once

class PESGraph;

enum class MainWindowGraph { Main, Moment, System };

// Sets every design-time property of one graph (one engine call each, no
// redraw), then re-initialises the graph and resets its picture. A null
// graph is ignored.
void ApplyMainWindowGraphSettings(PESGraph* graph, MainWindowGraph which);

// The three graphs of the main window, in the order the window lists them.
void SetupMainWindowGraphs(PESGraph* mainGraph, PESGraph* momentGraph, PESGraph* systemGraph);
