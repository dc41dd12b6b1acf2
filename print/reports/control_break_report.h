// The control-break report writer: a report over a stream of rows that a
// fetch closure delivers, with nested groups (a header when a group's key
// changes, a footer with the group's running value when it ends), a
// running head with the page number, titles on the first page and a page
// header on every page.
#pragma once

#include "platform/core/value.h"

namespace kpr {

// MYPRINT(fetch, report definition, levels, titles, page header, report
// footer, running head flag, split blocks flag): -1 when the user stopped
// the report, else the rows printed (0 when the fetch found no first row;
// nothing is printed then). `rows_expected` (when above 0) is how many
// rows the fetch will deliver: the status line shows the rows done of it.
Value MYPRINT(const Value& fetch, const Value& definition = {}, const Value& levels = {}, const Value& titles = {},
              const Value& page_header = {}, const Value& report_footer = {}, const Value& running_head = {},
              const Value& split_blocks = {}, long rows_expected = 0);

void register_control_break_functions();

}  // namespace kpr
