// The optimising example plant (examples/plant-optimise.cfg) as a plant of
// three free variables: its feed free as well (80 to 120 t/h), the
// after-cooler free from 20 to 100 C, prices a thousandth of the example's
// and estimation terms on the oil and the export gas, so that the three
// trade against each other along a valley whose floor barely falls. Each
// pair names a whole line of the example and the text that replaces it
// (several lines at "\n").
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace orv::test {

inline const std::vector<std::pair<std::string, std::string>> kThreeVariablePlant = {
    {"SetProductOptimise(Export-gas,GAS,1.2)", "SetProductOptimise(Export-gas,GAS,0.0012)"},
    {"SetFlowOptimise(Oil,MAX,3)",
     "SetFlowOptimise(Oil,MAX,0.003)\nSetFlowEqualise(WEIGHT,Oil,37,1)\nSetFlowEqualise(WEIGHT,Export-gas,62,0.5)"},
    {"MarkPreCalc()", "SetFeedFree(80,120,10)\nMarkPreCalc()"},
    {"SetCoolerFree(TEMPERATURE,20,50,10)", "SetCoolerFree(TEMPERATURE,20,100,10)"},
    {"SetFlowConstraint(Export-gas,UNBOUND,80)", "SetFlowConstraint(Export-gas,UNBOUND,100)"},
    {"SetFlowConstraint(Oil,UNBOUND,40.5)", "SetFlowConstraint(Oil,UNBOUND,60)"},
    {"SetModelIteration(50,1e-10,Recycle)", "SetModelIteration(400,1e-10,Recycle)"}};

} // namespace orv::test
