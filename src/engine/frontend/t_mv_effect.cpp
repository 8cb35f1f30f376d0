/*
 * Out of line, so MvRef<IMvEffect> is built and destroyed where IMvEffect is complete.
 */
#include "engine/frontend/t_mv_effect.h"

#include "engine/mix/mv_effect.h"

TMvEffect::TMvEffect() = default;
TMvEffect::~TMvEffect() = default;
