#pragma once
// How a run of the Similar Resource Addition Wizard ends, as its modal
// result: the main window acts on these, any other result needs nothing.

// Hand the address over to the Resource Addition Wizard (the class library's
// "abort").
constexpr int kSimilarWizardSwitchToAddition = 3;
// The resource was added and is to be synchronised now ("retry").
constexpr int kSimilarWizardSynchronize = 4;
