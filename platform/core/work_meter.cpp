/*
 * Defines the per-thread meter pointer, which a budgeted evaluation sets and which is null
 * otherwise.
 */
#include "platform/core/work_meter.h"

namespace kpr::work {

thread_local const Meter* t_meter = nullptr;

}  // namespace kpr::work
