// Function-key macros: the operator gives each of F2 to F12 a text that
// the key then types, or, written as a block of the expression notation
// ("{|| DTOC(DATE())}"), the block's result. The definitions are kept per
// workstation in the macro file (PATHDEF(), "QevKPRDE.MEM") as DEFMEM2 to
// DEFMEM12; register screens, which use the function keys themselves,
// switch the macros off while they run.
//
// Public lists of 12 elements (element 1 unused, 2 to 12 for F2 to F12):
// TKLAWSTRING the texts, TKLAWBLOCK the compiled definitions, TKLAWEVAL
// the callbacks bound to the keys.
#pragma once

#include "platform/core/value.h"

namespace kpr {

// The key code of macro n (2 .. 12): F2 .. F10 are -1 .. -9, F11 -40,
// F12 -41.
int macro_key_code(int n);

// Creates the three public lists when they do not exist yet.
void create_macro_lists();
// Compiles TKLAWSTRING[n] into TKLAWBLOCK[n]: "" answers "", a text in
// braces that evaluates to a block gives that block, anything else answers
// the current TKLAWSTRING[n]. The text is compiled value-only and runs
// under the budget of texts from shared files, now and when the key is
// pressed: one past it answers its text as written.
void compile_macro(int n);

// Empties DEFMEM2 .. DEFMEM12, restores the file (default PATHDEF()) when
// it exists, fills TKLAWSTRING from them and compiles all eleven, on one
// budget for them all.
void READTKLAW(const Value& file = {});
// Saves TKLAWSTRING 2 .. 12 as DEFMEM2 .. DEFMEM12 to the file (default
// PATHDEF()); true when saved.
bool SAVETKLAW(const Value& file = {});
// The definition dialog.
void DEFF();
// Binds F2 .. F12 to their TKLAWEVAL callbacks, and takes the bindings
// away again.
void CZYT_DEF_KLAW();
void ZER_DEF_KLAW();

void register_macro_functions();

}  // namespace kpr
