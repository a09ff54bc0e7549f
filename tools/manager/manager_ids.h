// The manager's resource and control ids.
#ifndef VELTRAP_MANAGER_IDS_H
#define VELTRAP_MANAGER_IDS_H

#define IDR_MENU 100
#define IDR_ACCELERATORS 101
#define IDI_MANAGER 102
#define IDD_TEXT 110
#define IDD_CLEAN 111
#define IDD_WHY 112
#define IDD_UNLEARN 113
#define IDD_IGNORE 114

// Controls of the main window.
#define IDC_LIST 1001
#define IDC_FILTER 1002
#define IDC_STATUS 1003
#define IDC_FILTER_LABEL 1004
#define IDC_PROGRESS 1005  // also in the Clean, Unlearn and Why? dialogs
#define IDC_STOP 1006      // Cancel of the work that runs; also in the Clean, Unlearn and Why? dialogs

// Controls of the dialogs.
#define IDC_TEXT 1101
#define IDC_OLDER_THAN 1102
#define IDC_SEEN_FEWER 1103
#define IDC_PREVIEW 1104
#define IDC_USE_OLDER 1105
#define IDC_USE_SEEN 1106
#define IDC_TURNS 1107
#define IDC_APPLY 1108
#define IDC_AS_SPAM 1109
#define IDC_AS_HAM 1110
#define IDC_UNLEARN_SPAM 1111
#define IDC_UNLEARN_HAM 1112
#define IDC_LIST_PATH 1114
#define IDC_LINES 1115
#define IDC_NEW_LINE 1116
#define IDC_ADD 1117
#define IDC_LIST_SAID 1118
#define IDC_REMOVE_LINE 1119
#define IDC_ACTION 1113  // the text window's own action (Repair now)

// Menu commands.
#define IDM_OPEN 2001
#define IDM_RELOAD 2002
#define IDM_EXIT 2003
#define IDM_BACKUP 2004
#define IDM_RESTORE 2005
#define IDM_REMOVE 2010
#define IDM_IGNORE 2011
#define IDM_UNIGNORE 2012
#define IDM_COPY 2013
#define IDM_SELECT_ALL 2014
#define IDM_FIND 2015
#define IDM_SORT_FIRST 2020  // IDM_SORT_FIRST + column: sort by that column
#define IDM_VERIFY 2030
#define IDM_REPAIR 2031
#define IDM_EXPORT 2032
#define IDM_IMPORT 2033
#define IDM_CLEAN 2034
#define IDM_WHY 2035
#define IDM_LIVE 2036
#define IDM_UNLEARN 2037
#define IDM_IGNORE_LIST 2040
#define IDM_HELP 2050
#define IDM_ABOUT 2051

#endif
