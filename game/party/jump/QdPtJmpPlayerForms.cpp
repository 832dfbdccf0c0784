/*
 * Holds the constant table of resource paths from which a jump player's form is loaded, picked by
 * station and then by form.
 */
#include "game/party/jump/QdPtJmpPlayerForms.h"

namespace nQdPtJmp {

// The order of rows and columns is the index, so entries cannot be moved freely. In each row the
// big and the propeller form share one motion list, while the small form has its own. Stations 1
// and 3 differ in models but use the same motion lists, so a changed list affects both: [1][2] and
// [3][2] both name mn_pelk.
const PlayerForm kPlayerForms[4][3] = {
    {{"QD/cmn/mod/play/renzil/bs/QD", "QD/cmn/mot/play/renzil/bs_renzil", "QD/cmn/mod/play/renzil/bs/bs_renzil"},
     {"QD/cmn/mod/play/renzil/pr/pr_renzil_m", "QD/cmn/mot/play/renzil/bs_renzil", "QD/cmn/mod/play/renzil/pr/pr_renzil"},
     {"QD/cmn/mod/play/renzil/sm/sm_renzil_m", "QD/cmn/mot/play/renzil/mn/mn_renzil",
      "QD/cmn/mod/play/renzil/sm/sm_renzil"}},
    {{"QD/cmn/mod/play/pelk_b/bs/bs_pelk_b_m", "QD/cmn/mot/play/pelk/bs_pelk", "QD/cmn/mod/play/pelk_b/bs/bs_pelk_b"},
     {"QD/cmn/mod/play/pelk_b/pr/pr_pelk_b_m", "QD/cmn/mot/play/pelk/bs_pelk", "QD/cmn/mod/play/pelk_b/pr/pr_pelk_b"},
     {"QD/cmn/mod/play/pelk_b/sm/sm_pelk_b_m", "QD/cmn/mot/play/pelk/mn/mn_pelk", "QD/cmn/mod/play/pelk_b/sm/sm_pelk_b"}},
    {{"QD/cmn/mod/play/brem/bs/bs_brem_m", "QD/cmn/mot/play/brem/bs_brm", "QD/cmn/mod/play/brem/bs/bs_brem"},
     {"QD/cmn/mod/play/brem/pr/pr_brem_m", "QD/cmn/mot/play/brem/bs_brm", "QD/cmn/mod/play/brem/pr/pr_brem"},
     {"QD/cmn/mod/play/brem/sm/sm_brem_m", "QD/cmn/mot/play/brem/mn/mn_brem", "QD/cmn/mod/play/brem/sm/sm_brem"}},
    {{"QD/cmn/mod/play/pelk_y/bs/bs_pelk_y_m", "QD/cmn/mot/play/pelk/bs_pelk", "QD/cmn/mod/play/pelk_y/bs/bs_pelk_y"},
     {"QD/cmn/mod/play/pelk_y/pr/pr_pelk_y_m", "QD/cmn/mot/play/pelk/bs_pelk", "QD/cmn/mod/play/pelk_y/pr/pr_pelk_y"},
     {"QD/cmn/mod/play/pelk_y/sm/sm_pelk_y_m", "QD/cmn/mot/play/pelk/mn/mn_pelk", "QD/cmn/mod/play/pelk_y/sm/sm_pelk_y"}},
};

} // namespace nQdPtJmp
