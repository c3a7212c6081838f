// Workbook entry: choosing the workbook and entering the pending chip number. Not built yet.
#include "app/Unit1.h"

void TForm1::Button1Click() {
  // Not yet: the workbook chooser comes with the workbook entry.
}

void TForm1::Button2Click() {
  // Not yet: the entry into the workbook comes with the workbook entry.
}
