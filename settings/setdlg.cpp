/*
 * Builds the dialog with no widgets; only the parent is passed to QDialog.
 */
#include "setdlg.h"

SetDlg::SetDlg(QWidget* parent)
    : QDialog(parent)
{
}
