/* The interface header compiled as C: the layout checks run in the C compiler too. */
#include "tests/unit/embedder/header_layout.h"
