// The installer's two dialog templates, compiled in: the wizard (400) and the
// self-integrity dialog (401). Positions and sizes are in dialog units, (x, y)
// the lower left corner within the dialog; a control without WS_VISIBLE is
// hidden when the dialog is created. Controls are created in table order, the
// first at the bottom of the z-order.
#include "installer/resource.h"
#include "installer/upravlo.h"
#include "platform/pm/pm.h"

namespace {

constexpr ULONG kButton = BS_PUSHBUTTON | WS_TABSTOP;
constexpr ULONG kLabel = SS_TEXT | DT_LEFT | DT_WORDBREAK; // word-wrapped static text
constexpr ULONG kEntry = ES_MARGIN | ES_AUTOSCROLL | WS_TABSTOP;

// Wizard: the welcome page's controls and the progress controls share one area;
// each page shows its own and replaces the template texts.
const PMDLGITEM kWizardItems[] = {
    {WC_BUTTON, IDC_NEXT, "~Next", 79, 17, 40, 14, kButton | WS_VISIBLE},
    {WC_BUTTON, IDC_CLOSE, "~Close", 130, 17, 40, 14, kButton | WS_VISIBLE},
    {WC_BUTTON, IDC_BACK, "~Back", 39, 17, 40, 14, kButton | WS_VISIBLE},
    {WC_STATIC, IDC_WELCOME, "Text1", 7, 139, 188, 16, kLabel},
    {WC_STATIC, IDC_PROGRAM_CAPTION, "Text2", 7, 128, 193, 8, kLabel},
    {WC_ENTRYFIELD, IDC_PROGRAM_DIR, "Edit1", 7, 115, 152, 8, kEntry},
    {WC_STATIC, IDC_DATA_CAPTION, "Text3", 7, 98, 204, 8, kLabel},
    {WC_ENTRYFIELD, IDC_DATA_DIR, "Edit2", 7, 85, 150, 8, kEntry},
    {WC_STATIC, IDC_INSTRUCTION, "Text4", 7, 59, 199, 16, kLabel},
    {WC_STATIC, IDC_ICON, "#1", 7, 14, 20, 16, SS_ICON | WS_VISIBLE}, // pointer resource 1
    {WC_STATIC, IDC_VERSION, "V3.0", 10, 2, 20, 8, SS_TEXT | DT_LEFT | WS_VISIBLE},
    {WC_STATIC, IDC_STATUS, "Text5", 7, 129, 205, 30, kLabel},
    {WC_STATIC, IDC_FILE_LABEL, "Text6", 7, 98, 154, 8, kLabel},
    {WC_STATIC, IDC_TOTAL_LABEL, "Text7", 7, 73, 151, 8, kLabel},
    {WC_STATIC, IDC_PROGRESS1, "Progress1", 7, 85, 152, 8, SS_TEXT | DT_LEFT}, // gauge placeholder
    {WC_STATIC, IDC_PROGRESS2, "Progress2", 7, 59, 151, 8, SS_TEXT | DT_LEFT}, // gauge placeholder
};

const PMDLGTEMPLATE kWizard = {IDD_WIZARD,
                               "",
                               0,
                               0,
                               215,
                               165,
                               0,
                               FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER,
                               kWizardItems,
                               sizeof kWizardItems / sizeof kWizardItems[0]};

// Self-integrity dialog: the Cancel button lies inside the gauge placeholder's
// area, so the gauge (created above its siblings) covers it while shown.
const PMDLGITEM kChecksumItems[] = {
    {WC_STATIC, IDC_CK_TEXT, "Checksum Dialog", 6, 33, 136, 15,
     SS_TEXT | DT_CENTER | DT_WORDBREAK | WS_VISIBLE},
    {WC_STATIC, IDC_CK_GAUGE, "", 4, 7, 138, 15, SS_TEXT | WS_VISIBLE},
    {WC_BUTTON, IDC_CK_CANCEL, "Cancel", 54, 7, 40, 14, kButton | WS_VISIBLE},
};

const PMDLGTEMPLATE kChecksum = {IDC_CK_FRAME,
                                 "",
                                 0,
                                 0,
                                 148,
                                 53,
                                 WS_VISIBLE,
                                 FCF_DLGBORDER,
                                 kChecksumItems,
                                 sizeof kChecksumItems / sizeof kChecksumItems[0]};

} // namespace

void RegisterInstallerDialogs(void) {
    PmRegisterDialogTemplate(IDD_WIZARD, &kWizard);
    PmRegisterDialogTemplate(IDD_CHECKSUM, &kChecksum);
}
