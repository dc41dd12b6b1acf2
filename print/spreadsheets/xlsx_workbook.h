// The new-workbook export: the report's rows go into an .xlsx workbook (a
// temporary file of the current directory until the user decides), which is
// then shown with the desktop's opener, saved under a name, or dropped.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/core/value.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace kpr {

class TOleDrvr : public Object {
 public:
  std::string class_name() const override { return "TOLEDRVR"; }
  // The workbook stands where the automation objects stood.
  Value oExcel, oWorkBook, oActiveSheet, oCells;
  bool lInitOle = false;
  std::string cFont = "Arial";
  int iSize = 12;
  std::string cMsgErr;
  // The name the workbook is shown and offered under (without ".xlsx").
  std::string document;

  static std::shared_ptr<TOleDrvr> New() { return std::make_shared<TOleDrvr>(); }
  ~TOleDrvr() override;
  // A new workbook in a temporary file; false (the reason in cMsgErr) when
  // it cannot be made.
  bool Create();
  void Destroy();
  void SetFont(std::string_view name);
  void SetSize(int points);
  // Row and column from 1; text in UTF-8.
  void SetCell(int row, int column, std::string_view utf8);
  // Shows the workbook: saved into DODEXCDIR and handed to the desktop's
  // opener; without an opener the user names the file instead.
  bool SetVisible(bool show);
  // Closes the workbook, asking what becomes of it until it is closed.
  void Quit();
  bool CloseWorkBook();
  // Closes the workbook without keeping it: its temporary file goes.
  void drop();

 private:
  bool finish();
  bool save_as(const std::string& target, bool replace);
  // Under the name the user gives in the save dialog, which is then shown
  // whole; false when none was given or the workbook could not go there.
  bool save_as_named();
  void release_hold();
  lxw_workbook* book_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
  lxw_format* format_ = nullptr;
  std::string temp_;
  int hold_ = -1;  // holds the temporary file while the workbook lives
  bool written_ = false, closed_ = false;
};

// Whether the desktop has an opener for files (a display and xdg-open).
bool desktop_opener_available();
// Starts the opener on the file, with an argument vector.
bool open_with_desktop(const std::string& host_path);

}  // namespace kpr
