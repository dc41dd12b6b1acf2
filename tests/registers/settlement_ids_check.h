// What the settlement id tables hold after workstations took ids at once
// (some of them killed): the ids of each table's live records, and each
// index walked from its file against the keys its table's records have.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/ntx/ntx_file.h"
#include "registers/settlements/settlements.h"
#include "tests/registers/settlements_fixture.h"

namespace kpr::testing_support {

struct SettlementIdsCheck : SettlementsFixture {
  struct TableFiles {
    int id;
    std::string dbf;
    std::vector<std::string> indexes;
  };

  std::filesystem::path zap() const { return root / "C" / "ZAP"; }

  // The data and index file names of a table as its definition gives them.
  static TableFiles files_of(int id) {
    const Value def = VANTFILE(id);
    TableFiles t{id, at(def, td::File).text(), {}};
    for (const Value& i : at(def, td::Indexes).arr()) t.indexes.push_back(at(i, idx::File).text());
    return t;
  }

  static std::vector<TableFiles> id_tables() {
    return {files_of(settlement_table::Ids), files_of(settlement_table::Documents)};
  }

  // Both tables made afresh, empty, their indexes built, and closed.
  void fresh_tables() {
    table::close_all();
    for (const auto& e : std::filesystem::directory_iterator(zap())) std::filesystem::remove(e.path());
    open(settlement_table::Ids);
    open(settlement_table::Documents);
    table::close_all();
  }

  // The ids of a table's live records, each as often as it is there.
  std::multiset<std::string> ids_in(const TableFiles& t) {
    std::multiset<std::string> out;
    table::select(200);
    if (!table::use("C:\\ZAP\\" + t.dbf, "CHECK", false)) return out;
    table::Area& a = table::current();
    for (uint32_t r = 1; r <= a.reccount(); ++r) {
      a.go_to(r);
      if (!a.deleted()) out.insert(a.get("DOKID").text());
    }
    a.close();
    return out;
  }

  // What is wrong with the indexes of a table: each, walked from its file
  // as it stands (nothing is opened the program's way, which could build
  // it again), must hold exactly the keys its condition gives the table's
  // records, each under its record.
  std::string index_faults(const TableFiles& t) {
    table::select(200);
    if (!table::use("C:\\ZAP\\" + t.dbf, "CHECK", false)) return t.dbf + " does not open; ";
    table::Area& a = table::current();
    std::string faults;
    for (const std::string& name : t.indexes) {
      std::multiset<std::pair<std::string, uint32_t>> wanted, held;
      ntx::TreeSurvey s;
      const ErrorRef e = try_execute([&] {
        auto index = ntx::NtxFile::open((zap() / name).string(), true);
        const ntx::Header& h = index->header();
        const Value key = table::compile_expression(h.key_text);
        const Value taken = h.for_text.empty() ? Value() : table::compile_expression(h.for_text);
        // Deleted records keep their keys: every record is looked at.
        for (uint32_t r = 1; r <= a.reccount(); ++r) {
          a.go_to(r);
          table::AreaScope in_table(a.number());
          if (taken.is_block() && !taken.call().logical()) continue;
          wanted.insert({ntx::encode_key(key.call(), h.key_size, h.key_dec), r});
        }
        s = index->survey(a.reccount());
        if (!s.sound) return;
        for (bool on = index->first(); on; on = index->next()) held.insert({std::string(index->key()), index->recno()});
      });
      if (e)
        faults += name + ": " + e->description + "; ";
      else if (!s.sound)
        faults += name + ": not sound; ";
      else if (held != wanted)
        faults += name + ": " + std::to_string(held.size()) + " keys for " + std::to_string(wanted.size()) +
                  " records, not theirs; ";
    }
    a.close();
    return faults;
  }
};

}  // namespace kpr::testing_support
