// The uninstaller's own texts, in its string table (uninstall_texts.rc).
// Each is named by its number in the French block, as the catalogue's
// messages are (support/message_ids.hpp), so that the catalogue's rules
// pick the language: the text of language n has the number
// message - 1000 + the block of language n in support/language_table.hpp.
// The numbers lie beyond the catalogue's own in every block.
#pragma once

#define QV_UNINSTALL_CONFIRM 1900      /* asked once before anything is removed; %1 the product */
#define QV_UNINSTALL_RUNNING 1901      /* the product runs: Retry or Cancel; %1 the product */
#define QV_UNINSTALL_LOG_MISSING 1902  /* the log cannot be opened; %1 its path */
#define QV_UNINSTALL_LOG_DAMAGED 1903  /* the log cannot be read whole; %1 its path */
#define QV_UNINSTALL_ITEMS_LEFT 1904   /* %1 the product, %2 the items that stay, one a line */
#define QV_UNINSTALL_DONE 1905         /* everything removed; %1 the product */
