#pragma once

#include "tarnex/log.hpp"
