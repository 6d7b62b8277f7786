// Inductance of the transmitting loop, for the tuning-capacitor dialogs.
#pragma once

// Inductance in µH of a loop of the given shape (LoopType 1 to 10), size
// (diameter or side, m) and number of turns. Circular shapes (1, 3, 5, 8, 10)
// use the thin-wire circle formulas, square shapes (2, 4, 6, 7, 9) the square
// formulas; the figure-of-eight shapes (3 to 10) count twice. The wire radius
// is 0.28 cm. A type of 0 or below, or above 10, gives 2.0, and so does a
// size or a number of turns that makes no loop (the formulas giving a value
// that is not a finite positive number).
float LoopInductanceOf(int loopType, float loopSize, int turns);
