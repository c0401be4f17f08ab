/*
 * Defines the CDXObject destructor out of line, with default behaviour.
 */
#include "prismor/dx_object.h"

CDXObject::~CDXObject() = default;
