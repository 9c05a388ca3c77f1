// The column statements of the configuration: SetColumn creates a column
// unit, which reads its inside from the column file "Kolonne.data" in the
// working directory at once (its echo lines follow the SetColumn echo); the
// heater, cooler and constraint statements write into the current column.
// The heater and cooler temperatures are stored with their bounds and act on
// nothing: the column's own settings come from its file.
#pragma once

#include "configuration/parser.hpp"

namespace orv::configuration {

void ColumnStatement(const Statement& statement);
void ColumnHeaterControlStatement(const Statement& statement);
void ColumnHeaterFreeStatement(const Statement& statement);
void ColumnCoolerControlStatement(const Statement& statement);
void ColumnCoolerFreeStatement(const Statement& statement);
void ColumnConstraintStatement(const Statement& statement);

} // namespace orv::configuration
