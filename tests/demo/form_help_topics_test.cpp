// Every field of the program's forms names a help topic, and the demo's
// help table holds a text under it: each form is opened on the demo
// installation as its screen opens it, its fields listed as the form
// engine starts it, and the form left with Esc.
#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/program_functions.h"
#include "archive/archive_format.h"
#include "archive/archive_volumes.h"
#include "data/table_access.h"
#include "demo/demo_help_texts.h"
#include "demo/demo_installation.h"
#include "framework/data_set_admin/admin_support.h"
#include "framework/data_sets/data_sets.h"
#include "framework/module_identity.h"
#include "generator/generator.h"
#include "ledger/batches/batch_editor.h"
#include "ledger/batches/batch_editor_screen.h"
#include "ledger/module_entry.h"
#include "platform/core/cp852.h"
#include "platform/text/codepage.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "registers/customer_register.h"
#include "tests/ui/ui_fixture.h"
#include "ui/forms.h"
#include "ui/help/help.h"

namespace kpr {
namespace {

class FormHelpTopics : public testing::ScratchRootTest {
 protected:
  void SetUp() override {
    ScratchRootTest::SetUp();
    demo::DemoSettings s;
    s.root = root_.string();
    std::string error;
    ASSERT_EQ(demo::lay_out(s, error), demo::Outcome::Created) << error;
    register_program_functions();
    set_ledger_identity();
    for (int id : {20, 21, 22, 23, 24}) ASSERT_TRUE(VANTOPEN(id, {}, "E")) << id;
    Value descriptor;
    const Value allow_all = Value::block([](std::span<Value>) { return Value(true); });
    ASSERT_TRUE(SETDRVRREAD(descriptor, 1, 1, Value("15_KPR"), allow_all, allow_all));
    SETDRVRNEW(descriptor);
    for (const demo::HelpText& h : demo::demo_help_texts()) explained.insert(help_topic_key(h.topic));
  }
  void TearDown() override {
    observe_forms({});
    SETDRVRNEW(empty_data_set_descriptor());
    reset_module_identity();
    table::close_all();
    ScratchRootTest::TearDown();
  }

  // The topics of the focusable fields of every form `open` starts,
  // each with the form's number; the forms are left with Esc.
  std::vector<std::string> topics_of(const std::function<void()>& open, int& forms) {
    std::vector<std::string> topics;
    forms = 0;
    observe_forms([&](const Value& fields) {
      ++forms;
      for (const Value& f : fields.arr()) {
        BGet* g = as_get(f);
        if (!g || g->kind() == button::Static) continue;
        const Value& t = g->cargo_item(kCargoHelpTopic);
        topics.push_back(t.is_text() ? t.text() : std::string());
      }
    });
    for (int i = 0; i < 12; ++i) con->script_keys({key::Esc});
    open();
    observe_forms({});
    return topics;
  }

  std::set<std::string> explained;
};

TEST_F(FormHelpTopics, EveryFieldOfEveryFormNamesATopicTheDemoExplains) {
  struct Case {
    const char* form;
    std::function<void()> open;
  } cases[] = {
      {"the batch line form",
       [] {
         Value fields = Value::array(kPositionSlots);
         PACZ_GET(fields, true);
       }},
      {"the customer card",
       [] {
         Value symbol, name;
         RKB_DOP_KL(symbol, name);
       }},
      {"the branch form",
       [] {
         std::string code;
         data_set_admin::add_branch("\\TQ\\NOWY\\", code);
       }},
      {"the backup dialog",
       [] {
         ArchiveControl c;
         c.drive = "C";
         archive_volumes::parameter_dialog(c, "ARCHIWACJA - faza 1");
       }},
      {"the batch search", [] { SZUK_EWP(); }},
  };
  for (const Case& c : cases) {
    int forms = 0;
    const std::vector<std::string> topics = topics_of(c.open, forms);
    EXPECT_GE(forms, 1) << c.form;
    EXPECT_FALSE(topics.empty()) << c.form;
    for (const std::string& t : topics) {
      EXPECT_FALSE(help_topic_key(t) == std::string(10, ' ')) << c.form << ": a field names no topic";
      EXPECT_TRUE(explained.count(help_topic_key(t))) << c.form << ": " << cp::to_utf8(t);
    }
  }
}

}  // namespace
}  // namespace kpr
