/* Identifiers shared by the resources and the code that uses them. */
#ifndef VELTRAP_RESOURCE_H
#define VELTRAP_RESOURCE_H

/* The check box "Prioritize good over bad addresses" in CONFIGDLG. */
#define IDC_PRIO_WHITELIST 101

#endif
