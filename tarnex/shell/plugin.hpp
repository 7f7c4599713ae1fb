#pragma once

#include "tarnex/plugin/plugin.hpp"
