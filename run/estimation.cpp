#include "run/estimation.hpp"

namespace gorva {

RunOutcome estimation_run(Context& ctx) {
    ctx.settings.apply_first_run_rule();
    return {};
}

}  // namespace gorva
