/*
 * Gives out the ids of settlement documents and keeps IDOBR, one record per given id, in step with
 * DOBR. next_document_id counts an id up byte by byte. DO_NEW reserves the next id in IDOBR under
 * record locks, then appends the DOBR record carrying it. ADDIDOBR and DELIDOBR add or withdraw
 * single IDOBR records. REBUILDID refills IDOBR from DOBR, and OBSPRCHECKID compares the two
 * tables.
 */
#include "registers/settlements/document_ids.h"

#include <algorithm>
#include <set>

#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "data/table_opener.h"
#include "framework/data_sets/locking.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"
#include "registers/settlements/settlement_tables.h"
#include "registers/table_use.h"

namespace kpr {

namespace {

bool is_white(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// True also for an empty id; zero bytes are not white, so the no-document id is not blank_only.
bool blank_only(std::string_view id) {
  return std::all_of(id.begin(), id.end(), [](char c) { return is_white(static_cast<unsigned char>(c)); });
}


}  // namespace

// Increments the last byte and carries leftward, each byte running 0 to 127 and skipping 32, 34
// and 39. For example, a last byte 31 becomes 33 and 33 becomes 35, while 127 wraps to 0 and
// carries. An id of five 127 bytes wraps to five zero bytes. Results made only of tab, newline and
// carriage-return bytes are stepped past by the outer loop.
std::string next_document_id(std::string_view id) {
  // An empty input starts from five zero bytes, so the first id is four zero bytes followed by
  // byte 1.
  std::string next(id.empty() ? std::string_view(no_document_id()) : id);
  do {
    bool carry = true;
    for (size_t i = next.size(); i-- > 0 && carry;) {
      int b = static_cast<unsigned char>(next[i]) + 1;
      if (b == 32 || b == 34 || b == 39) ++b;
      carry = b > 127;
      next[i] = char(carry ? 0 : b);
    }
  } while (blank_only(next));
  return next;
}

Value NEXTDOKID(const Value& id) {
  // Only checks that IDOBR is open; the id itself comes from next_document_id without any table
  // read.
  if (table::area_of("IDOBR") == 0) {
    ui_bridge::alert("Nie udało się wygenerować identyfikatora."_cp);
    return {};
  }
  return Value(next_document_id(id.is_text() ? std::string_view(id.text()) : std::string_view()));
}

// Reads the id as a base-128 number, first byte most significant, e.g. bytes 0,0,0,1,2 give 1*128
// + 2 = 130. Five bytes stay below 2^35, well within a double's exact range.
double KONWERTID(std::string_view id) {
  double n = 0;
  for (char c : id) n = n * 128 + static_cast<unsigned char>(c);
  return n;
}

bool DO_NEW(bool no_commit) {
  using namespace settlement_table;
  const int selected = table::current_area();
  const int documents_area = open_settlement_table(Documents);
  if (documents_area == 0) return false;
  table::Area& documents = table::area(documents_area);
  const int documents_order = documents.order();
  const uint32_t documents_record = documents.recno();
  // Restore puts back the DOBR order and the caller's selected area on every return; the DOBR
  // record is put back only when its append fails.
  struct Restore {
    table::Area& documents;
    int order, selected;
    ~Restore() {
      documents.set_order(order);
      table::select(selected);
    }
  } restore{documents, documents_order, selected};

  std::string id;
  {
    TableUse ids_use(Ids, false, "OHPA");
    if (!ids_use.ok()) return false;
    table::Area& ids = ids_use.area();
    table::AreaScope in_ids(ids.number());
    ids.set_order(1);
    // The record stays deleted until it has its id, and its id is zero
    // bytes, which sort first, meanwhile: a workstation killed before the
    // id is written leaves nothing that counts as an id, and nobody takes
    // the record for the highest one. Both go in with the append itself.
    const table::Area::FirstValue unnumbered[] = {{"DOKID", Value(no_document_id())}};
    if (!ADDRECALL(true, true, unnumbered, true)) return false;
    const uint32_t mine = ids.recno();
    ids.commit();
    std::set<uint32_t> held;
    // With no id given yet there is no record to lock: a workstation that
    // appends after our look finds its own record at the bottom as we did.
    // The first id is looked for again and written with appends held off.
    struct FirstId {
      table::Area& ids;
      bool held = false;
      void release() {
        if (held) ids.release_appends(), held = false;
      }
      ~FirstId() { release(); }
    } first{ids};
    // The new record goes again, unnumbered, when no id can be had.
    auto give_up = [&] {
      ids.go_to(mine);
      ids.put("DOKID", Value(no_document_id()));
      ids.delete_record();
      ids.commit();
      ids.unlock();
      return false;
    };
    // In order 1 the bottom record holds the highest id. If it is ours, there are no other ids:
    // appends are held off and the check is repeated, so nobody can add a first id meanwhile.
    // Otherwise the highest record is locked and the check is repeated, until the bottom one is a
    // record already held. Its id + 1 is taken then.
    for (;;) {
      ids.go_bottom();
      // An empty view at the bottom counts the same as only our own record.
      const uint32_t last = ids.eof() ? mine : ids.recno();
      if (last == mine) {
        if (first.held) {
          id = next_document_id(no_document_id());
          break;
        }
        if (!hold_appends_waiting(true)) return give_up();
        first.held = true;
        continue;
      }
      // Once another id exists, the append hold is no longer needed; the record locks alone
      // serialise the next step.
      first.release();
      if (held.count(last)) {
        id = next_document_id(ids.get("DOKID").text());
        break;
      }
      // Another workstation may add a higher id until this one is held:
      // look again once it is.
      if (!LOCKREC(true, true, true)) return give_up();
      held.insert(last);
    }
    // The id and the end of the deletion in one write, moving the key
    // with it.
    ids.go_to(mine);
    ids.put("DOKID", Value(id));
    ids.recall();
    ids.commit();
    first.release();
    ids.unlock();
  }

  // The document has its id from its first write: none is left blank.
  table::AreaScope in_documents(documents_area);
  // DOKID and NDOKID go in with the append, NDOKID being the numeric form from KONWERTID. If this
  // append fails, the id already written to IDOBR stays given out.
  const table::Area::FirstValue numbered[] = {{"DOKID", Value(id)}, {"NDOKID", Value::num(KONWERTID(id), 0)}};
  if (!ADDRECALL(true, true, numbered)) {
    documents.go_to(documents_record);
    return false;
  }
  // With no_commit the locked DOBR record is left for the caller to commit; the registered DO_NEW
  // passes it whenever any argument is given.
  if (!no_commit) documents.commit();
  return true;
}

bool ADDIDOBR(std::string_view id) {
  if (table::area_of("DOBR") == 0) return false;
  TableUse ids_use(settlement_table::Ids);
  if (!ids_use.ok()) return false;
  table::AreaScope in_ids(ids_use.area().number());
  table::Area& ids = ids_use.area();
  // The file lock of IDOBR covers the append, and it is released whether or not the append
  // succeeded.
  if (!ids.lock_file()) return false;
  bool ok = ADDRECALL(false, true);
  if (ok) {
    ids.put("DOKID", Value(std::string(id)));
    ids.commit();
  }
  ids.unlock();
  return ok;
}

bool DELIDOBR(std::string_view id) {
  TableUse ids_use(settlement_table::Ids);
  if (!ids_use.ok()) return false;
  table::AreaScope in_ids(ids_use.area().number());
  table::Area& ids = ids_use.area();
  ids.set_order(1);
  // An id not found exactly leaves IDOBR unchanged and returns false.
  if (!ids.seek(Value(std::string(id)), false)) return false;
  if (!LOCKREC(true, true, true)) return false;
  const uint32_t record = ids.recno();
  CZYSCREK();
  // The withdrawn record gets the zero id before deletion, so, as in DO_NEW, it sorts first and is
  // never taken for the highest id.
  ids.put("DOKID", Value(no_document_id()));
  ids.delete_record();
  ids.commit();
  ids.unlock_record(record);
  return true;
}

bool ISARC() { return paths::find_existing("\\TQ\\INSTAL\\ARCDEF.DBF").has_value(); }

// Returns false at the first mismatch. In archive mode each DOBR id only has to exist in IDOBR.
// Otherwise both tables, in id order, are walked side by side, and each DOBR id must equal the
// IDOBR id at the same position. An empty DOBR passes.
bool OBSPRCHECKID() {
  using namespace settlement_table;
  TableUse documents_use(Documents), ids_use(Ids);
  if (!documents_use.ok() || !ids_use.ok()) return false;
  table::Area& documents = documents_use.area();
  table::Area& ids = ids_use.area();
  documents.set_order(1);
  ids.set_order(1);
  const bool archive = ISARC();
  ids.go_top();
  for (documents.go_top(); !documents.eof(); documents.skip(1)) {
    const Value id = documents.get("DOKID");
    if (archive) {
      if (!ids.seek(id, false)) return false;
      continue;
    }
    if (ids.eof() || ids.get("DOKID").text() != id.text()) return false;
    ids.skip(1);
  }
  return true;
}

int REBUILDID(const Value& definition, bool check) {
  using namespace settlement_table;
  // Archive data is never rebuilt; 1 comes back before IDOBR is closed or touched.
  if (ISARC()) return 1;
  const int selected = table::current_area();
  if (int open = table::area_of("IDOBR"); open > 0) VANTCLOSE(Value(open));
  // An array argument is used as the table definition; anything else takes the prepared standard
  // IDOBR definition.
  Value def = definition.is_array() ? definition : VANTPREPARE(VANTFILE(Ids));
  bool ok = DBFOPEN(def, "XP");
  if (ok) {
    table::Area& ids = table::area(table::area_of("IDOBR"));
    ids.zap();
    std::vector<std::string> all;
    {
      TableUse documents_use(Documents);
      if (documents_use.ok()) {
        table::Area& documents = documents_use.area();
        documents.set_order(0);
        // All DOBR ids are collected in natural record order, and DOBR is closed again before
        // IDOBR is refilled from the list.
        for (documents.go_top(); !documents.eof(); documents.skip(1))
          all.push_back(documents.get("DOKID").text());
      }
    }
    for (const std::string& id : all) {
      ids.append_blank();
      ids.put("DOKID", Value(id));
    }
    ids.commit();
    VANTCLOSE(Value(ids.number()));
  }
  table::select(selected);
  if (!ok) return 0;
  return check && !OBSPRCHECKID() ? 2 : 0;
}

void UPGR440() {
  const int selected = table::current_area();
  int n = table::area_of("DZAP");
  // DZAP is closed again only when it was opened here, and the caller's area is selected back in
  // every case.
  const bool opened_here = n == 0;
  if (opened_here) {
    if (!VANTOPEN(settlement_table::Payments, {}, "XP")) {
      table::select(selected);
      return;
    }
    n = table::area_of("DZAP");
  }
  table::Area& payments = table::area(n);
  payments.set_order(0);
  for (payments.go_top(); !payments.eof(); payments.skip(1))
    if (payments.get("WARTOSCDO").number() == 0 && payments.get("ROZNICAKUR").number() == 0)
      ui_bridge::alert("przelicza");
  if (opened_here) VANTCLOSE(Value(n));
  table::select(selected);
}

void register_document_id_functions() {
  using Args = std::span<Value>;
  functions::add("NEXTDOKID", [](Args a) -> Value { return NEXTDOKID(arg(a, 1)); });
  functions::add("KONWERTID", [](Args a) -> Value {
    return Value::num(KONWERTID(arg(a, 1).is_text() ? std::string_view(arg(a, 1).text()) : std::string_view()), 0);
  }, Reach::Expressions);
  // The flag is the presence of an argument, not its value.
  functions::add("DO_NEW", [](Args a) -> Value { return Value(DO_NEW(!a.empty())); });
  functions::add("ADDIDOBR", [](Args a) -> Value { return Value(ADDIDOBR(arg(a, 1).text())); });
  functions::add("DELIDOBR", [](Args a) -> Value { return Value(DELIDOBR(arg(a, 1).text())); });
  functions::add("ISARC", [](Args) -> Value { return Value(ISARC()); });
  functions::add("REBUILDID", [](Args a) -> Value {
    return Value::num(REBUILDID(arg(a, 1), arg(a, 2).logical()), 0);
  });
  functions::add("OBSPRCHECKID", [](Args) -> Value { return Value(OBSPRCHECKID()); });
  functions::add("UPGR440", [](Args) -> Value {
    UPGR440();
    return {};
  });
}

}  // namespace kpr
