// print/printers/: the printer list and settings, printer objects, control codes and dot-matrix drivers, page printers drawn into PDF, and the CUPS spooler.
//
// The operating-system user's list of printers (records of the printer
// record's kind, one of them the default), the printers the system has, the
// start-up of the printer module and the choice of a printer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace kpr {

// What works without a printer and how one is added: said next to the
// messages that find none (code page 852, box lines split by ";").
std::string no_printer_advice();

// A program that did not read the printers at its start (the launcher
// starts without them) takes the stored list and its default printer when
// it first prints; a list already in hand stays as it is. True when a
// printer is selected.
bool take_stored_default_printer();

// The list (records completed to 26 elements).
std::vector<Value>& printer_list();
// The system's printers (the spooler's queues, code page 852) and its
// default, as read at start-up and when printers are added.
const std::vector<std::string>& system_printers();
const std::string& system_default_printer();
void read_system_printers();

// A record from outside input: completed, and every element of the wrong
// kind replaced by its default.
Value sanitized_printer_record(const Value& record);
// The stored list ("PRINTERS" of the user in the registry store); empty
// when none is stored or what is stored is not a list of records.
std::vector<Value> read_stored_printer_list();
// PRNSSAVECONFIG: stores the list.
bool PRNSSAVECONFIG();

// Fills the record from the system's printer of that name; false (with a
// message on a run-time error) when it cannot.
bool fill_record_from_system(Value& record, const std::string& name);
// Reads the list afresh from the system's printers and stores it; true
// when it did. Nothing changes when the system has no printer, or none of
// them could be read: a list the user set up is never given up for none.
bool read_printer_list_from_system();

// The flags of the output menu.
bool GETCHANGEPRN();
bool SETCHANGEPRN(const Value& flag = {});
bool GETCHOICESCRN();
bool SETCHOICESCRN(const Value& flag = {});

void PRNGETCONFIG();
// The position of the default record, 0 when none; a one-record list's
// record is the default.
int default_printer_position();
int PRNSGETDEFAULT();
int PRNSCHOICE();
int PRNSLIST(bool mark_default);
int WINCHOICEPRNPROPERTY();
int WINPRNSSCAN(std::string_view name);
void WINCLEARDEF();
void PRNSSETDEFAULT(int position);
bool SETDEFPRINTER(const std::string& name);
void WINPRNADDWIN();
// The template record as current, no printer selected, no printer object.
void reset_printer_selection();

}  // namespace kpr
