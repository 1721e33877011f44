#pragma once
// The program's forms in the order they are made at start-up.
#include <vector>

#include "ui/start_up.h"

const std::vector<StartUpForm>& StartUpForms();
