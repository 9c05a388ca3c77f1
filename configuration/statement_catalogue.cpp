/*
 * Lists the configuration statements in two ordered tables, one for the main dialect and one for
 * the column dialect. Each row pairs a keyword and qualifiers with the statement's written name or
 * names, its handler and an argument signature such as "outlet pressure=number bar >0". On first
 * use a row's signature is parsed into Argument records (label, kind, unit, range, allowed words)
 * and cached against the row's address. CheckArguments checks one statement line against its row:
 * that an argument list is present, blanks around the commas, the word count (a count followed by
 * that many values), each word's kind and range, and the order of paired bounds. StatementForm and
 * the name helpers build the expected spelling of a statement that the refusal messages suggest.
 */
#include "configuration/statement_catalogue.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include "common/cformat.hpp"
#include "configuration/column_dialect.hpp"
#include "configuration/column_statements.hpp"
#include "configuration/ex_model_statements.hpp"
#include "configuration/outside_model_statements.hpp"
#include "configuration/role_statements.hpp"
#include "configuration/run_settings.hpp"
#include "configuration/statement_helpers.hpp"
#include "configuration/unit_statements_basic.hpp"
#include "configuration/unit_statements_compressor.hpp"
#include "configuration/unit_statements_exchanger.hpp"
#include "configuration/unit_statements_train.hpp"

namespace orv::configuration {

namespace {

using K = Keyword;
using Q = Qualifier;

// The statements of the configuration in the order their handlers are
// tried on every statement line. A statement of a unit kind is built by
// putting its handler in place of the nullptr of its row; rows are never
// reordered.
constexpr StatementEntry kStatementOrder[] = {
    {K::SetShortCut, Q::NoQualifier, Q::AnyQualifier, "SetShortCut", &ShortCutStatement,
     "unit name=name; inlet=stream; outlet=stream"},
    {K::ReadFeedStreams, Q::NoQualifier, Q::AnyQualifier, "ReadFeedStreams", &FeedStreamsStatement,
     "file name=text; first stream number=int >=1; stream count=int >=0"},
    {K::ReadCompressorData, Q::NoQualifier, Q::AnyQualifier, "ReadCompressorData", &CompressorDataStatement,
     "file name=text; record count=int >=0"},
    {K::SetFeed, Q::NoQualifier, Q::AnyQualifier, "SetFeed", &FeedStatement,
     "unit name=name; outlet=stream"},
    {K::SetFeedFlow, Q::Control, Q::AnyQualifier, "SetFeedFlowControl", &FeedFlowControlStatement,
     "basis=WEIGHT|MOL; feed flow=number >=0"},
    {K::SetFeedState, Q::Control, Q::AnyQualifier, "SetFeedStateControl", &FeedStateControlStatement,
     "phase known=int; phase code=int; pressure known=int; pressure=number bar; temperature known=int; "
     "temperature=number C; enthalpy known=int; enthalpy=number kJ/kg"},
    {K::SetFeedComp, Q::Control, Q::AnyQualifier, "SetFeedCompControl", &FeedCompControlStatement,
     "basis=WEIGHT|MOL; component count=count >=0; component flows=values >=0"},
    {K::SetFeed, Q::Scale, Q::AnyQualifier, "SetFeedScale", &FeedScaleStatement,
     "scale factor=number >=0"},
    {K::SetFeed, Q::Free, Q::AnyQualifier, "SetFeedFree", &FeedFreeStatement,
     "lower bound=number ton/h; upper bound=number ton/h; typical value=number ton/h"},
    {K::SetExpander, Q::NoQualifier, Q::AnyQualifier, "SetExpander", &ExpanderStatement,
     "unit name=name; inlet=stream; outlet=stream"},
    {K::SetExpander, Q::Design, Q::AnyQualifier, "SetExpanderDesign", &ExpanderDesignStatement,
     "efficiency=number (0..1]"},
    {K::SetExpander, Q::Control, Q::AnyQualifier, "SetExpanderControl", &ExpanderControlStatement,
     "outlet pressure=number bar >0"},
    {K::SetExpander, Q::Termo, Q::AnyQualifier, "SetExpanderTermo", &ExpanderTermoStatement,
     "interval word=INTERVAL; lower end=number bar; upper end=number bar"},
    {K::SetExpander, Q::Free, Q::AnyQualifier, "SetExpanderFree", &ExpanderFreeStatement,
     "variable=PRESSURE; lower bound=number bar; upper bound=number bar; typical value=number bar"},
    {K::SetExpander, Q::Lock, Q::AnyQualifier, "SetExpanderLock", &ExpanderLockStatement,
     "variable=PRESSURE; lock group=name"},
    {K::SetSimpleCompressor, Q::NoQualifier, Q::AnyQualifier, "SetSimpleCompressor", &SimpleCompressorStatement,
     "unit name=name; inlet=stream; outlet=stream"},
    {K::SetSimpleCompressor, Q::Design, Q::AnyQualifier, "SetSimpleCompressorDesign", &SimpleCompressorDesignStatement,
     "efficiency=number (0..1]"},
    {K::SetSimpleCompressor, Q::Control, Q::AnyQualifier, "SetSimpleCompressorControl", &SimpleCompressorControlStatement,
     "outlet pressure=number bar >0"},
    {K::SetSimpleCompressor, Q::Free, Q::AnyQualifier, "SetSimpleCompressorFree", &SimpleCompressorFreeStatement,
     "variable=PRESSURE; lower bound=number bar; upper bound=number bar; typical value=number bar"},
    {K::SetCompressor, Q::NoQualifier, Q::AnyQualifier, "SetCompressor", &CompressorStatement,
     "unit name=name; inlet=stream; outlet=stream"},
    {K::SetCompressor, Q::Configuration, Q::AnyQualifier, "SetCompressorConfiguration", &CompressorConfigurationStatement,
     "configuration=DEFAULT|PLAIN|VALVE_AFTER_COMPRESSOR|COOLER_AFTER_COMPRESSOR"},
    {K::SetCompFlow, Q::Design, Q::AnyQualifier, "SetCompFlowDesign", &CompFlowDesignStatement,
     "count=count >=0; volume flows=values m3/h"},
    {K::SetCompHead, Q::Design, Q::AnyQualifier, "SetCompHeadDesign", &CompHeadDesignStatement,
     "count=count >=0; heads=values J/kg"},
    {K::SetCompPowerEfficiency, Q::Design, Q::AnyQualifier, "SetCompPowerEfficiencyDesign", &CompPowerEfficiencyDesignStatement,
     "count=count >=0; efficiencies=values"},
    {K::SetCompFac, Q::Design, Q::AnyQualifier, "SetCompFacDesign", &CompFacDesignStatement,
     "head factor=number >0; flow factor=number >0; efficiency factor=number >0"},
    {K::SetCompSurge, Q::Constrain, Q::AnyQualifier, "SetCompSurgeConstraint", &CompSurgeConstraintStatement,
     "surge head=number J/kg; control head=number J/kg"},
    {K::SetCompPressure, Q::Control, Q::AnyQualifier, "SetCompPressureControl", &CompPressureControlStatement,
     "outlet pressure=number bar >0"},
    {K::SetCompPressure, Q::Free, Q::AnyQualifier, "SetCompPressureFree", &CompPressureFreeStatement,
     "lower bound=number bar; upper bound=number bar; typical value=number bar"},
    {K::SetCompTemperature, Q::Constrain, Q::AnyQualifier, "SetCompTemperatureConstraint", &CompTemperatureConstraintStatement,
     "lower bound=bound C; upper bound=bound C"},
    {K::SetCompPower, Q::Constrain, Q::AnyQualifier, "SetCompPowerConstraint", &CompPowerConstraintStatement,
     "lower bound=bound kW; upper bound=bound kW"},
    {K::SetCompPower, Q::Minimise, Q::AnyQualifier, "SetCompPowerMinimise", &CompPowerMinimiseStatement,
     "price=number"},
    {K::SetCompRecycle, Q::Control, Q::AnyQualifier, "SetCompRecycleControl", &CompRecycleControlStatement,
     "recycle=number"},
    {K::SetCompRecycle, Q::Free, Q::AnyQualifier, "SetCompRecycleFree", &CompRecycleFreeStatement,
     "lower bound=number ; upper bound=number ; typical value=number "},
    {K::SetCompRecycle, Q::Constrain, Q::AnyQualifier, "SetCompRecycleConstraint", &CompRecycleConstraintStatement,
     "lower bound=bound; upper bound=bound"},
    {K::SetCompSpeed, Q::Design, Q::AnyQualifier, "SetCompSpeedDesign", &CompSpeedDesignStatement,
     "reference speed=number rpm >0"},
    {K::SetCompSpeed, Q::Control, Q::AnyQualifier, "SetCompSpeedControl", &CompSpeedControlStatement,
     "speed=number rpm >=0"},
    {K::SetCompSpeed, Q::Free, Q::AnyQualifier, "SetCompSpeedFree", &CompSpeedFreeStatement,
     "lower bound=number rpm; upper bound=number rpm; typical value=number rpm"},
    {K::SetCompSpeed, Q::Lock, Q::AnyQualifier, "SetCompSpeedLock", &CompSpeedLockStatement,
     "lock group=name"},
    {K::SetRecycleCompressor, Q::NoQualifier, Q::AnyQualifier, "SetRecycleCompressor", &RecycleCompressorStatement,
     "unit name=name; inlet=stream; gas outlet=stream; liquid outlet=stream; water outlet=stream"},
    {K::SetRecycleCompressor, Q::Configuration, Q::AnyQualifier, "SetRecycleCompressorConfiguration", &ReCompConfigurationStatement,
     "configuration=DEFAULT|PLAIN|VALVE_AFTER_COMPRESSOR|COOLER_AFTER_COMPRESSOR"},
    {K::SetReCompControl, Q::Mode, Q::AnyQualifier, "SetReCompControlMode", &ReCompControlModeStatement,
     "control mode=RECYCLE|SPEED|PRESSURE|SURGE|NO_CALC"},
    {K::SetReCompFlow, Q::Design, Q::AnyQualifier, "SetReCompFlowDesign", &ReCompFlowDesignStatement,
     "count=count >=0; volume flows=values m3/h"},
    {K::SetReCompHead, Q::Design, Q::AnyQualifier, "SetReCompHeadDesign", &ReCompHeadDesignStatement,
     "count=count >=0; heads=values J/kg"},
    {K::SetReCompPowerEfficiency, Q::Design, Q::AnyQualifier, "SetReCompPowerEfficiencyDesign", &ReCompPowerEfficiencyDesignStatement,
     "count=count >=0; efficiencies=values"},
    {K::SetReCompFac, Q::Design, Q::AnyQualifier, "SetReCompFacDesign", &ReCompFacDesignStatement,
     "head factor=number >0; flow factor=number >0; efficiency factor=number >0"},
    {K::SetReCompSpeed, Q::Design, Q::AnyQualifier, "SetReCompSpeedDesign", &ReCompSpeedDesignStatement,
     "design speed=number rpm >0"},
    {K::SetReCompSpeed, Q::Control, Q::AnyQualifier, "SetReCompSpeedControl", &ReCompSpeedControlStatement,
     "speed=number rpm >=0"},
    {K::SetReCompPressure, Q::Control, Q::AnyQualifier, "SetReCompPressureControl", &ReCompPressureControlStatement,
     "outlet pressure=number bar >0"},
    {K::SetReCompRecycle, Q::Control, Q::AnyQualifier, "SetReCompRecycleControl", &ReCompRecycleControlStatement,
     "recycle=number % 0..100"},
    {K::SetReCompValve, Q::Control, Q::AnyQualifier, "SetReCompValveControl", &ReCompValveControlStatement,
     "pressure drop=number bar >=0"},
    {K::SetReCompSeparator, Q::Design, Q::AnyQualifier, "SetReCompSeparatorDesign", &ReCompSeparatorDesignStatement,
     "pressure drop=number bar >=0"},
    {K::SetReCompCooler, Q::Design, Q::AnyQualifier, "SetReCompCoolerDesign", &ReCompCoolerDesignStatement,
     "pressure drop=number bar >=0"},
    {K::SetReCompCooler, Q::Control, Q::AnyQualifier, "SetReCompCoolerControl", &ReCompCoolerControlStatement,
     "outlet temperature=number C >-273.15"},
    {K::SetReCompSurge, Q::Constrain, Q::AnyQualifier, "SetReCompSurgeConstraint", &ReCompSurgeConstraintStatement,
     "surge head=number J/kg; control head=number J/kg"},
    {K::SetReCompPressure, Q::Free, Q::AnyQualifier, "SetReCompPressureFree", &ReCompPressureFreeStatement,
     "lower bound=number bar; upper bound=number bar; typical value=number bar"},
    {K::SetReCompPressure, Q::Constrain, Q::AnyQualifier, "SetReCompPressureConstraint", &ReCompPressureConstraintStatement,
     "lower bound=bound bar; upper bound=bound bar"},
    {K::SetReCompTemperature, Q::Constrain, Q::AnyQualifier, "SetReCompTemperatureConstraint", &ReCompTemperatureConstraintStatement,
     "lower bound=bound C; upper bound=bound C"},
    {K::SetReCompPower, Q::Constrain, Q::AnyQualifier, "SetReCompPowerConstraint", &ReCompPowerConstraintStatement,
     "lower bound=bound kW; upper bound=bound kW"},
    {K::SetReCompPower, Q::Minimise, Q::AnyQualifier, "SetReCompPowerMinimise", &ReCompPowerMinimiseStatement,
     "price=number"},
    {K::SetReCompRecycle, Q::Free, Q::AnyQualifier, "SetReCompRecycleFree", &ReCompRecycleFreeStatement,
     "lower bound=number %; upper bound=number %; typical value=number %"},
    {K::SetReCompRecycle, Q::Constrain, Q::AnyQualifier, "SetReCompRecycleConstraint", &ReCompRecycleConstraintStatement,
     "lower bound=bound %; upper bound=bound %"},
    {K::SetReCompSpeed, Q::Free, Q::AnyQualifier, "SetReCompSpeedFree", &ReCompSpeedFreeStatement,
     "lower bound=number rpm; upper bound=number rpm; typical value=number rpm"},
    {K::SetReCompSpeed, Q::Lock, Q::AnyQualifier, "SetReCompSpeedLock", &ReCompSpeedLockStatement,
     "lock group=name"},
    {K::SetReCompCooler, Q::Free, Q::AnyQualifier, "SetReCompCoolerFree", &ReCompCoolerFreeStatement,
     "lower bound=number C; upper bound=number C; typical value=number C"},
    {K::SetReCompTrain, Q::Control, Q::AnyQualifier, "SetReCompTrainControl", &ReCompTrainControlStatement,
     "target outlet pressure=number bar >0; secant iteration limit=int >=1; secant tolerance=number bar >0"},
    {K::SetValve, Q::NoQualifier, Q::AnyQualifier, "SetValve", &ValveStatement,
     "unit name=name; inlet=stream; outlet=stream"},
    {K::SetValve, Q::Control, Q::AnyQualifier, "SetValveControl|SetValveDeltaControl", &ValveControlStatement,
     "outlet pressure or pressure drop=number bar"},
    {K::SetValve, Q::Mode, Q::AnyQualifier, "SetValveMode", &ValveModeStatement,
     "flash=TEMPERATURE|NOT_TEMPERATURE"},
    {K::SetValve, Q::Termo, Q::AnyQualifier, "SetValveTermo", &ValveTermoStatement,
     "interval word=INTERVAL; lower end=number bar; upper end=number bar"},
    {K::SetValve, Q::Free, Q::AnyQualifier, "SetValveFree", &ValveFreeStatement,
     "variable=PRESSURE|DELTAPRESSURE; lower bound=number bar; upper bound=number bar; typical value=number bar"},
    {K::SetValve, Q::Lock, Q::AnyQualifier, "SetValveLock", &ValveLockStatement,
     "variable=PRESSURE; lock group=name"},
    {K::SetCounterExchanger, Q::NoQualifier, Q::AnyQualifier, "SetCounterExchanger", &CounterExchangerStatement,
     "unit name=name; side-1 inlet=stream; side-2 inlet=stream; side-1 outlet=stream; side-2 outlet=stream"},
    {K::SetCounterExchanger, Q::Control, Q::AnyQualifier, "SetCounterExchangerControl", &CounterExchangerControlStatement,
     "side-1 outlet temperature=number C >-273.15"},
    {K::SetCounterExchanger, Q::Mode, Q::AnyQualifier, "SetCounterExchangerMode", &CounterExchangerModeStatement,
     "side-2 flash=TEMPERATURE|NOT_TEMPERATURE"},
    {K::SetCounterExchanger, Q::Sequence, Q::AnyQualifier, "SetCounterExchangerSequence", &CounterExchangerSequenceStatement,
     "exchanger name=name; sequence=FIRST|SECOND|FULL"},
    {K::SetCooler, Q::NoQualifier, Q::AnyQualifier, "SetCooler", &CoolerStatement,
     "unit name=name; inlet=stream; outlet=stream"},
    {K::SetCooler, Q::Design, Q::AnyQualifier, "SetCoolerDesign", &CoolerDesignStatement,
     "pressure drop=number bar >=0"},
    {K::SetCooler, Q::Control, Q::AnyQualifier, "SetCoolerControl", &CoolerControlStatement,
     "outlet temperature=number C >-273.15"},
    {K::SetCooler, Q::Mode, Q::AnyQualifier, "SetCoolerMode", &CoolerModeStatement,
     "mode=ENTALPHI|NOT_ENTALPHI"},
    {K::SetCooler, Q::Termo, Q::AnyQualifier, "SetCoolerTermo", &CoolerTermoStatement,
     "interval word=INTERVAL; lower end=number C >-273.15; upper end=number C >-273.15"},
    {K::SetCooler, Q::Free, Q::AnyQualifier, "SetCoolerFree", &CoolerFreeStatement,
     "variable=TEMPERATURE; lower bound=number C; upper bound=number C; typical value=number C"},
    {K::SetSeparator, Q::NoQualifier, Q::AnyQualifier, "SetSeparator", &SeparatorStatement,
     "unit name=name; inlet=stream; vapour outlet=stream; liquid outlet=stream; water outlet=stream"},
    {K::SetSeparator, Q::Design, Q::AnyQualifier, "SetSeparatorDesign", &SeparatorDesignStatement,
     "pressure drop=number bar >=0"},
    {K::SetSeparator, Q::Control, Q::AnyQualifier, "SetSeparatorControl", &SeparatorControlStatement,
     "pressure=number bar >0"},
    {K::SetSeparator, Q::Mode, Q::AnyQualifier, "SetSeparatorMode", &SeparatorModeStatement,
     "mode=ENTALPHI|TEMPERATURE"},
    {K::SetSeparator, Q::Termo, Q::AnyQualifier, "SetSeparatorTermo", &SeparatorTermoStatement,
     "interval word=INTERVAL; lower end=number bar; upper end=number bar"},
    {K::SetSeparator, Q::Lock, Q::AnyQualifier, "SetSeparatorLock", &SeparatorLockStatement,
     "variable=PRESSURE; lock group=name"},
    {K::SetSeparator, Q::Free, Q::AnyQualifier, "SetSeparatorFree", &SeparatorFreeStatement,
     "variable=PRESSURE; lower bound=number bar >=0; upper bound=number bar >=0; typical value=number bar >=0"},
    {K::SetMixer, Q::NoQualifier, Q::AnyQualifier, "SetMixer", &MixerStatement,
     "unit name=name; first inlet=stream; second inlet=stream; outlet=stream"},
    {K::SetMixer, Q::Mode, Q::AnyQualifier, "SetMixerMode", &MixerModeStatement,
     "flash=TEMPERATURE|NOT_TEMPERATURE|ENTALPHI"},
    {K::SetMixer, Q::Termo, Q::AnyQualifier, "SetMixerTermo", &MixerTermoStatement,
     "interval word=INTERVAL; lower end=number bar; upper end=number bar"},
    {K::SetSplitter, Q::NoQualifier, Q::AnyQualifier, "SetSplitter", &SplitterStatement,
     "unit name=name; inlet=stream; first outlet=stream; second outlet=stream"},
    {K::SetSplitter, Q::Control, Q::AnyQualifier, "SetSplitterControl", &SplitterControlStatement,
     "mode=ALFA|FLOW|VOL; fraction or flow=number >=0"},
    {K::SetSplitter, Q::Free, Q::AnyQualifier, "SetSplitterFree", &SplitterFreeStatement,
     "lower bound=number; upper bound=number; typical value=number"},
    {K::SetPump, Q::NoQualifier, Q::AnyQualifier, "SetPump", &PumpStatement,
     "unit name=name; inlet=stream; outlet=stream"},
    {K::SetPump, Q::Control, Q::AnyQualifier, "SetPumpControl", &PumpControlStatement,
     "outlet pressure=number bar >0"},
    {K::SetColumn, Q::NoQualifier, Q::AnyQualifier, "SetColumn", &ColumnStatement,
     "unit name=name; first inlet=stream; second inlet=stream; first outlet=stream; second outlet=stream"},
    {K::SetColumnHeater, Q::Control, Q::AnyQualifier, "SetColumnHeaterControl", &ColumnHeaterControlStatement,
     "temperature=number C >-273.15"},
    {K::SetColumnHeater, Q::Free, Q::AnyQualifier, "SetColumnHeaterFree", &ColumnHeaterFreeStatement,
     "lower bound=number C; upper bound=number C"},
    {K::SetColumnCooler, Q::Control, Q::AnyQualifier, "SetColumnCoolerControl", &ColumnCoolerControlStatement,
     "temperature=number C >-273.15"},
    {K::SetColumnCooler, Q::Free, Q::AnyQualifier, "SetColumnCoolerFree", &ColumnCoolerFreeStatement,
     "lower bound=number C; upper bound=number C"},
    {K::SetColumn, Q::Constrain, Q::AnyQualifier, "SetColumnConstraint", &ColumnConstraintStatement,
     "quantity=FLOW"},
    {K::SetFlow, Q::Constrain, Q::AnyQualifier, "SetFlowConstraint", &FlowConstraintStatement,
     "stream=stream; lower bound=bound ton/h; upper bound=bound ton/h"},
    {K::SetFlowTemperature, Q::Constrain, Q::AnyQualifier, "SetFlowTemperatureConstraint", &FlowTemperatureConstraintStatement,
     "stream=stream; lower bound=bound C; upper bound=bound C"},
    {K::SetFlowPressure, Q::Constrain, Q::AnyQualifier, "SetFlowPressureConstraint", &FlowPressureConstraintStatement,
     "stream=stream; lower bound=bound bar; upper bound=bound bar"},
    {K::SetFlowTwoTemperature, Q::Constrain, Q::AnyQualifier, "SetFlowTwoTemperatureConstraint", &FlowTwoTemperatureConstraintStatement,
     "first stream=stream; second stream=stream; smallest difference=number K"},
    {K::SetFlowTwoPressure, Q::Constrain, Q::AnyQualifier, "SetFlowTwoPressureConstraint", &FlowTwoPressureConstraintStatement,
     "first stream=stream; second stream=stream"},
    {K::SetFlowGCV, Q::Constrain, Q::AnyQualifier, "SetFlowGCVConstraint", &FlowGCVConstraintStatement,
     "stream=stream; lower bound=bound MJ/Sm3; upper bound=bound MJ/Sm3"},
    {K::SetFlowTVP, Q::Constrain, Q::AnyQualifier, "SetFlowTVPConstraint", &FlowTVPConstraintStatement,
     "stream=stream; lower bound=bound bar; upper bound=bound bar"},
    {K::SetFlowComponent, Q::Constrain, Q::AnyQualifier, "SetFlowComponentConstraint", &FlowComponentConstraintStatement,
     "stream=stream; lower bound=bound; upper bound=bound"},
    {K::SetFlowComponent, Q::Mode, Q::AnyQualifier, "SetFlowComponentMode", &FlowComponentModeStatement,
     "basis=WEIGHT|MOL"},
    {K::SetFlowComponent, Q::NoQualifier, Q::AnyQualifier, "SetFlowComponent", &FlowComponentStatement,
     "component number=int 1..19"},
    {K::SetFlow, Q::Optimise, Q::AnyQualifier, "SetFlowOptimise", &FlowOptimiseStatement,
     "stream=stream; direction=MAX|MIN; price=number"},
    {K::SetProduct, Q::Optimise, Q::AnyQualifier, "SetProductOptimise", &ProductOptimiseStatement,
     "stream=stream; product=OIL|GAS; price=number"},
    {K::SetFuel, Q::Minimise, Q::AnyQualifier, "SetFuelMinimise", &FuelMinimiseStatement,
     "stream=stream; price=number"},
    {K::SetFlow, Q::Equalise, Q::AnyQualifier, "SetFlowEqualise", &FlowEqualiseStatement,
     "basis=WEIGHT|MOL|VOL; stream=stream; reference value=number; weight=number"},
    {K::Mark, Q::AnyQualifier, Q::AnyQualifier, "MarkPreCalc|MarkCalc|MarkPostCalc", &MarkStatement,
     ""},
    {K::SetCalculation, Q::Mode, Q::AnyQualifier, "SetCalculationMode", &CalculationModeStatement,
     "calculation=SIMULATE|OPTIMISE|SENSITIVITY"},
    {K::SetDerivation, Q::Mode, Q::AnyQualifier, "SetDerivationMode", &DerivationModeStatement,
     "differences=ONESIDE|TWOSIDE|POLYNOMIAL"},
    {K::SetModel, Q::Mode, Q::AnyQualifier, "SetModelMode", &ModelModeStatement,
     "model=COMPLETE|LOCAL|APPROXIMATE|COMPLETE_GRADIENT|EXTERNAL"},
    {K::NoKeyword, Q::Termo, Q::Mode, "SetTermoMode", &TermoModeStatement,
     "equation of state=SRK|HVSRK; phases=TWOPHASE|MULTIPHASE"},
    {K::SetCompressor, Q::Mode, Q::AnyQualifier, "SetCompressorMode", &CompressorModeStatement,
     "compressor model=SIMPLE|COMPLETE"},
    {K::SetOptimal, Q::Mode, Q::AnyQualifier, "SetOptimalMode", &OptimalModeStatement,
     "optimiser=FAST|ROBUST|NPSOL"},
    {K::SetModel, Q::Iteration, Q::AnyQualifier, "SetModelIteration", &ModelIterationStatement,
     "pass limit=int >=1; tolerance=number; tear stream=stream"},
    {K::SetOptimal, Q::Iteration, Q::AnyQualifier, "SetOptimalIteration", &OptimalIterationStatement,
     "pass count per call=int >=1; iteration limit=int >=0; tolerance=number >=0"},
    {K::SetPrint, Q::Mode, Q::AnyQualifier, "SetPrintMode", &PrintModeStatement,
     "printing=PRINT|NO_PRINT"},
    {K::SetReport, Q::Mode, Q::AnyQualifier, "SetReportMode", &ReportStatement,
     "report name=text"},
    {K::SetExModel, Q::NoQualifier, Q::AnyQualifier, "SetExModel", &ExModelStatement,
     "unit name=text"},
    {K::SetExModel, Q::InFlow, Q::AnyQualifier, "SetExModelInFlow", &ExModelInFlowStatement,
     "name=text; number=int"},
    {K::SetExModel, Q::OutFlow, Q::AnyQualifier, "SetExModelOutFlow", &ExModelOutFlowStatement,
     "name=text; number=int"},
    {K::SetExModel, Q::Mode, Q::AnyQualifier, "SetExModelMode", &ExModelModeStatement,
     "option=LoopModel|MeohModel|ReconModel|Complete_plant|Methanol_loop"},
    {K::SetExModel, Q::Calculate, Q::AnyQualifier, "SetExModelCalculate", &ExModelCalculateStatement,
     "command=text"},
    {K::SetExModel, Q::Control, Q::AnyQualifier, "SetExModelControl", &ExModelControlStatement,
     "name=text; value=number"},
    {K::SetExModel, Q::Free, Q::AnyQualifier, "SetExModelFree", &ExModelFreeStatement,
     "lower bound=bound; upper bound=bound; scale=number"},
    {K::SetExModel, Q::Constrain, Q::AnyQualifier, "SetExModelConstraint", &ExModelConstraintStatement,
     "name=text; lower bound=lowerbound; upper bound=bound"},
    {K::SetExModel, Q::Optimise, Q::AnyQualifier, "SetExModelOptimise", &ExModelOptimiseStatement,
     "name=text; price=number"},
    {K::SetExModel, Q::Equalise, Q::AnyQualifier, "SetExModelEqualise", &ExModelEqualiseStatement,
     "name=text; reference value=number; weight=number"},
    {K::SetPxModel, Q::NoQualifier, Q::AnyQualifier, "SetPxModel", &PxModelStatement,
     "model=text"},
    {K::SetPxModel, Q::InFlow, Q::AnyQualifier, "SetPxModelInFlow", &PxModelInFlowStatement,
     "name=text; number=int"},
    {K::SetPxModel, Q::OutFlow, Q::AnyQualifier, "SetPxModelOutFlow", &PxModelOutFlowStatement,
     "name=text; number=int"},
    {K::SetPxModel, Q::Mode, Q::AnyQualifier, "SetPxModelMode", &PxModelModeStatement,
     "option=text"},
    {K::SetPxModel, Q::Calculate, Q::AnyQualifier, "SetPxModelCalculate", &PxModelCalculateStatement,
     "command=text"},
    {K::SetPxModel, Q::Control, Q::AnyQualifier, "SetPxModelControl", &PxModelControlStatement,
     "name=text; value=number"},
    {K::SetPxModel, Q::Free, Q::AnyQualifier, "SetPxModelFree", &PxModelFreeStatement,
     "lower bound=bound; upper bound=bound; scale=number"},
    {K::SetPxModel, Q::Constrain, Q::AnyQualifier, "SetPxModelConstraint", &PxModelConstraintStatement,
     "name=text; lower bound=bound; upper bound=bound"},
    {K::SetPxModel, Q::Optimise, Q::AnyQualifier, "SetPxModelOptimise", &PxModelOptimiseStatement,
     "name=text; price=number"},
    {K::SetPxModel, Q::Equalise, Q::AnyQualifier, "SetPxModelEqualise", &PxModelEqualiseStatement,
     "name=text; reference value=number; weight=number"},
    {K::SetPxPrecalc, Q::Control, Q::AnyQualifier, "SetPxPrecalcControl", &PxPrecalcControlStatement,
     "x position=number; y position=number; third value=number; fourth value=number"},
    {K::SetPxPrecalc, Q::Free, Q::AnyQualifier, "SetPxPrecalcFree", &PxPrecalcFreeStatement,
     "value number=int 1..4; lower bound=bound; upper bound=bound"},
    {K::SetPxPrecalc, Q::Lock, Q::AnyQualifier, "SetPxPrecalcLock", &PxPrecalcLockStatement,
     "tag=text"},
    {K::SetHysysModel, Q::NoQualifier, Q::AnyQualifier, "SetHysysModel", &HysysModelStatement,
     "case=text"},
    {K::SetHysysModel, Q::InFlow, Q::AnyQualifier, "SetHysysModelInFlow", &HysysModelInFlowStatement,
     "name=text; number=int"},
    {K::SetHysysModel, Q::OutFlow, Q::AnyQualifier, "SetHysysModelOutFlow", &HysysModelOutFlowStatement,
     "name=text; number=int"},
    {K::SetHysysModel, Q::Mode, Q::AnyQualifier, "SetHysysModelMode", &HysysModelModeStatement,
     "text=text"},
    {K::SetHysysModel, Q::Calculate, Q::AnyQualifier, "SetHysysModelCalculate", &HysysModelCalculateStatement,
     "command=text"},
    {K::SetHysysModel, Q::Control, Q::AnyQualifier, "SetHysysModelControl", &HysysModelControlStatement,
     "object kind=text; variable=text; stream=text; component=int >=0; value=number"},
    {K::SetHysysModel, Q::Free, Q::AnyQualifier, "SetHysysModelFree", &HysysModelFreeStatement,
     "lower bound=bound; upper bound=bound; scaling start=number; scaling end=number; increment=number"},
    {K::SetHysysModel, Q::Constrain, Q::AnyQualifier, "SetHysysModelConstraint", &HysysModelConstraintStatement,
     "object kind=text; variable=text; stream=text; component=int >=0; lower bound=bound; upper bound=bound; "
     "active flag=int"},
    {K::SetHysysModel, Q::Optimise, Q::AnyQualifier, "SetHysysModelOptimise", &HysysModelOptimiseStatement,
     "object kind=text; variable=text; stream=text; component=int >=0; price=number"},
    {K::SetHysysModel, Q::Equalise, Q::AnyQualifier, "SetHysysModelEqualise", &HysysModelEqualiseStatement,
     "object kind=text; variable=text; stream=text; component=int >=0; reference value=number; weight=number"},
    {K::SetProiiModel, Q::NoQualifier, Q::AnyQualifier, "SetProiiModel", &ProiiModelStatement,
     "unit name=text"},
    {K::SetProiiModel, Q::InFlow, Q::AnyQualifier, "SetProiiModelInFlow", &ProiiModelInFlowStatement,
     "kind=WATER|DRY; first name=text; second name=text; number=int"},
    {K::SetProiiModel, Q::OutFlow, Q::AnyQualifier, "SetProiiModelOutFlow", &ProiiModelOutFlowStatement,
     "first name=text; second name=text; number=int"},
    {K::SetProiiModel, Q::Mode, Q::AnyQualifier, "SetProiiModelMode", &ProiiModelModeStatement,
     "text=text"},
    {K::SetProiiModel, Q::Calculate, Q::AnyQualifier, "SetProiiModelCalculate", &ProiiModelCalculateStatement,
     "command=text"},
    {K::SetProiiModel, Q::Control, Q::AnyQualifier, "SetProiiModelControl", &ProiiModelControlStatement,
     "first name=text; second name=text; third name=text; value=number"},
    {K::SetProiiModel, Q::Free, Q::AnyQualifier, "SetProiiModelFree", &ProiiModelFreeStatement,
     "lower bound=bound; upper bound=bound; scale=number"},
    {K::SetProiiModel, Q::Constrain, Q::AnyQualifier, "SetProiiModelConstraint", &ProiiModelConstraintStatement,
     "first name=text; second name=text; third name=text; lower bound=bound; upper bound=bound"},
    {K::SetProiiModel, Q::Optimise, Q::AnyQualifier, "SetProiiModelOptimise", &ProiiModelOptimiseStatement,
     "first name=text; second name=text; third name=text; price=number"},
};

// The column dialect's statements, in the same order. Streams are numbers
// of the column's own stream table; several statements take an older,
// shorter argument set; the train, column and outside-model keywords have
// no statement here.
constexpr StatementEntry kColumnStatementOrder[] = {
    {K::SetShortCut, Q::NoQualifier, Q::AnyQualifier, "SetShortCut", &ShortCutStatement,
     "unit name=name; inlet=stream#; outlet=stream#"},
    {K::ReadFeedStreams, Q::NoQualifier, Q::AnyQualifier, "ReadFeedStreams", &FeedStreamsStatement,
     "file name=text; first stream number=int >=1; stream count=int >=0"},
    {K::ReadCompressorData, Q::NoQualifier, Q::AnyQualifier, "ReadCompressorData", &CompressorDataStatement,
     "file name=text; record count=int >=0"},
    {K::SetFeed, Q::NoQualifier, Q::AnyQualifier, "SetFeed", &FeedStatement,
     "unit name=name; outlet=stream#"},
    {K::SetFeedFlow, Q::Control, Q::AnyQualifier, "SetFeedFlowControl", &DialectFeedFlowControlStatement,
     "feed flow=number ton/h >=0"},
    {K::SetFeedState, Q::Control, Q::AnyQualifier, "SetFeedStateControl", &DialectFeedStateControlStatement,
     "phase known=int; phase code=int; pressure known=int; pressure=number bar; temperature known=int; "
     "temperature=number K; enthalpy known=int; enthalpy=number kJ/kg"},
    {K::SetFeedComp, Q::Control, Q::AnyQualifier, "SetFeedCompControl", &DialectFeedCompControlStatement,
     "component count=count >=0; component flows=values ton/h >=0"},
    {K::SetFeed, Q::Scale, Q::AnyQualifier, "SetFeedScale", &FeedScaleStatement,
     "scale factor=number >=0"},
    {K::SetFeed, Q::Free, Q::AnyQualifier, "SetFeedFree", &FeedFreeStatement,
     "lower bound=number ton/h; upper bound=number ton/h"},
    {K::SetExpander, Q::NoQualifier, Q::AnyQualifier, "SetExpander", &ExpanderStatement,
     "unit name=name; inlet=stream#; outlet=stream#"},
    {K::SetExpander, Q::Design, Q::AnyQualifier, "SetExpanderDesign", &ExpanderDesignStatement,
     "efficiency=number (0..1]"},
    {K::SetExpander, Q::Control, Q::AnyQualifier, "SetExpanderControl", &ExpanderControlStatement,
     "outlet pressure=number bar >0"},
    {K::SetExpander, Q::Termo, Q::AnyQualifier, "SetExpanderTermo", &ExpanderTermoStatement,
     "interval word=INTERVAL; lower end=number bar; upper end=number bar"},
    {K::SetExpander, Q::Free, Q::AnyQualifier, "SetExpanderFree", &ExpanderFreeStatement,
     "variable=PRESSURE; lower bound=number bar; upper bound=number bar"},
    {K::SetExpander, Q::Lock, Q::AnyQualifier, "SetExpanderLock", &DialectLockStatement,
     "variable=PRESSURE; lock group=name"},
    {K::SetSimpleCompressor, Q::NoQualifier, Q::AnyQualifier, "SetSimpleCompressor", &SimpleCompressorStatement,
     "unit name=name; inlet=stream#; outlet=stream#"},
    {K::SetSimpleCompressor, Q::Design, Q::AnyQualifier, "SetSimpleCompressorDesign", &SimpleCompressorDesignStatement,
     "efficiency=number (0..1]"},
    {K::SetSimpleCompressor, Q::Control, Q::AnyQualifier, "SetSimpleCompressorControl", &SimpleCompressorControlStatement,
     "outlet pressure=number bar >0"},
    {K::SetSimpleCompressor, Q::Free, Q::AnyQualifier, "SetSimpleCompressorFree", &SimpleCompressorFreeStatement,
     "variable=PRESSURE; lower bound=number bar; upper bound=number bar"},
    {K::SetCompressor, Q::NoQualifier, Q::AnyQualifier, "SetCompressor", &DialectCompressorStatement,
     "unit name=name; inlet=stream#; outlet=stream#"},
    {K::SetCompressor, Q::Configuration, Q::AnyQualifier, "SetCompressorConfiguration", &DialectCompressorConfigurationStatement,
     "configuration=DEFAULT|PLAIN|VALVE_AFTER_COMPRESSOR|COOLER_AFTER_COMPRESSOR"},
    {K::SetCompFlow, Q::Design, Q::AnyQualifier, "SetCompFlowDesign", &DialectCompFlowDesignStatement,
     "count=count >=0; volume flows=values m3/h"},
    {K::SetCompHead, Q::Design, Q::AnyQualifier, "SetCompHeadDesign", &DialectCompHeadDesignStatement,
     "count=count >=0; heads=values J/kg"},
    {K::SetCompPowerEfficiency, Q::Design, Q::AnyQualifier, "SetCompPowerEfficiencyDesign", &DialectCompPowerEfficiencyDesignStatement,
     "count=count >=0; efficiencies=values"},
    {K::SetCompFac, Q::Design, Q::AnyQualifier, "SetCompFacDesign", &DialectCompFacDesignStatement,
     "head factor=number; flow factor=number; efficiency factor=number >0"},
    {K::SetCompSurge, Q::Constrain, Q::AnyQualifier, "SetCompSurgeConstraint", &DialectCompSurgeConstraintStatement,
     "surge head=number J/kg"},
    {K::SetCompPressure, Q::Control, Q::AnyQualifier, "SetCompPressureControl", &DialectCompPressureControlStatement,
     "outlet pressure=number bar >0"},
    {K::SetCompPressure, Q::Free, Q::AnyQualifier, "SetCompPressureFree", &DialectCompPressureFreeStatement,
     "lower bound=number bar; upper bound=number bar"},
    {K::SetCompTemperature, Q::Constrain, Q::AnyQualifier, "SetCompTemperatureConstraint", &DialectCompTemperatureConstraintStatement,
     "lower bound=bound C; upper bound=bound C"},
    {K::SetCompPower, Q::Constrain, Q::AnyQualifier, "SetCompPowerConstraint", &DialectCompPowerConstraintStatement,
     "lower bound=bound kW; upper bound=bound kW"},
    {K::SetCompPower, Q::Minimise, Q::AnyQualifier, "SetCompPowerMinimise", &DialectCompPowerMinimiseStatement,
     "price=number"},
    {K::SetCompRecycle, Q::Control, Q::AnyQualifier, "SetCompRecycleControl", &DialectCompRecycleControlStatement,
     "recycle fraction=number"},
    {K::SetCompRecycle, Q::Free, Q::AnyQualifier, "SetCompRecycleFree", &DialectCompRecycleFreeStatement,
     "lower bound=number; upper bound=number"},
    {K::SetCompRecycle, Q::Constrain, Q::AnyQualifier, "SetCompRecycleConstraint", &DialectCompRecycleConstraintStatement,
     "lower bound=bound; upper bound=bound"},
    {K::SetCompSpeed, Q::Design, Q::AnyQualifier, "SetCompSpeedDesign", &DialectCompSpeedDesignStatement,
     "reference speed=number rpm >0"},
    {K::SetCompSpeed, Q::Control, Q::AnyQualifier, "SetCompSpeedControl", &DialectCompSpeedControlStatement,
     "speed=number rpm"},
    {K::SetCompSpeed, Q::Free, Q::AnyQualifier, "SetCompSpeedFree", &DialectCompSpeedFreeStatement,
     "lower bound=number rpm; upper bound=number rpm"},
    {K::SetCompSpeed, Q::Lock, Q::AnyQualifier, "SetCompSpeedLock", &DialectLockStatement,
     "lock group=name"},
    {K::SetValve, Q::NoQualifier, Q::AnyQualifier, "SetValve", &ValveStatement,
     "unit name=name; inlet=stream#; outlet=stream#"},
    {K::SetValve, Q::Control, Q::AnyQualifier, "SetValveControl", &DialectValveControlStatement,
     "outlet pressure=number bar >0"},
    {K::SetValve, Q::Mode, Q::AnyQualifier, "SetValveMode", &ValveModeStatement,
     "flash=TEMPERATURE|NOT_TEMPERATURE"},
    {K::SetValve, Q::Termo, Q::AnyQualifier, "SetValveTermo", &ValveTermoStatement,
     "interval word=INTERVAL; lower end=number bar; upper end=number bar"},
    {K::SetValve, Q::Free, Q::AnyQualifier, "SetValveFree", &ValveFreeStatement,
     "variable=PRESSURE; lower bound=number bar; upper bound=number bar"},
    {K::SetValve, Q::Lock, Q::AnyQualifier, "SetValveLock", &DialectLockStatement,
     "variable=PRESSURE; lock group=name"},
    {K::SetCounterExchanger, Q::NoQualifier, Q::AnyQualifier, "SetCounterExchanger", &CounterExchangerStatement,
     "unit name=name; side-1 inlet=stream#; side-2 inlet=stream#; side-1 outlet=stream#; side-2 outlet=stream#"},
    {K::SetCounterExchanger, Q::Control, Q::AnyQualifier, "SetCounterExchangerControl", &CounterExchangerControlStatement,
     "side-1 outlet temperature=number C >-273.15"},
    {K::SetCounterExchanger, Q::Mode, Q::AnyQualifier, "SetCounterExchangerMode", &CounterExchangerModeStatement,
     "side-2 flash=TEMPERATURE|NOT_TEMPERATURE"},
    {K::SetCounterExchanger, Q::Sequence, Q::AnyQualifier, "SetCounterExchangerSequence", &CounterExchangerSequenceStatement,
     "exchanger name=name; sequence=FIRST|SECOND|FULL"},
    {K::SetCooler, Q::NoQualifier, Q::AnyQualifier, "SetCooler", &CoolerStatement,
     "unit name=name; inlet=stream#; outlet=stream#"},
    {K::SetCooler, Q::Design, Q::AnyQualifier, "SetCoolerDesign", &CoolerDesignStatement,
     "pressure drop=number bar >=0"},
    {K::SetCooler, Q::Control, Q::AnyQualifier, "SetCoolerControl", &CoolerControlStatement,
     "outlet temperature=number C >-273.15"},
    {K::SetCooler, Q::Mode, Q::AnyQualifier, "SetCoolerMode", &CoolerModeStatement,
     "mode=ENTALPHI|NOT_ENTALPHI"},
    {K::SetCooler, Q::Termo, Q::AnyQualifier, "SetCoolerTermo", &CoolerTermoStatement,
     "interval word=INTERVAL; lower end=number C >-273.15; upper end=number C >-273.15"},
    {K::SetCooler, Q::Free, Q::AnyQualifier, "SetCoolerFree", &CoolerFreeStatement,
     "variable=TEMPERATURE; lower bound=number C; upper bound=number C"},
    {K::SetSeparator, Q::NoQualifier, Q::AnyQualifier, "SetSeparator", &SeparatorStatement,
     "unit name=name; inlet=stream#; vapour outlet=stream#; liquid outlet=stream#; water outlet=stream#"},
    {K::SetSeparator, Q::Design, Q::AnyQualifier, "SetSeparatorDesign", &SeparatorDesignStatement,
     "pressure drop=number bar >=0"},
    {K::SetSeparator, Q::Control, Q::AnyQualifier, "SetSeparatorControl", &SeparatorControlStatement,
     "pressure=number bar >0"},
    {K::SetSeparator, Q::Mode, Q::AnyQualifier, "SetSeparatorMode", &SeparatorModeStatement,
     "mode=ENTALPHI|TEMPERATURE"},
    {K::SetSeparator, Q::Termo, Q::AnyQualifier, "SetSeparatorTermo", &SeparatorTermoStatement,
     "interval word=INTERVAL; lower end=number bar; upper end=number bar"},
    {K::SetSeparator, Q::Lock, Q::AnyQualifier, "SetSeparatorLock", &DialectLockStatement,
     "variable=PRESSURE; lock group=name"},
    {K::SetSeparator, Q::Free, Q::AnyQualifier, "SetSeparatorFree", &SeparatorFreeStatement,
     "variable=PRESSURE; lower bound=number bar >=0; upper bound=number bar >=0"},
    {K::SetMixer, Q::NoQualifier, Q::AnyQualifier, "SetMixer", &MixerStatement,
     "unit name=name; first inlet=stream#; second inlet=stream#; outlet=stream#"},
    {K::SetMixer, Q::Mode, Q::AnyQualifier, "SetMixerMode", &MixerModeStatement,
     "flash=TEMPERATURE|NOT_TEMPERATURE|ENTALPHI"},
    {K::SetMixer, Q::Termo, Q::AnyQualifier, "SetMixerTermo", &MixerTermoStatement,
     "interval word=INTERVAL; lower end=number bar; upper end=number bar"},
    {K::SetSplitter, Q::NoQualifier, Q::AnyQualifier, "SetSplitter", &SplitterStatement,
     "unit name=name; inlet=stream#; first outlet=stream#; second outlet=stream#"},
    {K::SetSplitter, Q::Control, Q::AnyQualifier, "SetSplitterControl", &DialectSplitterControlStatement,
     "mode=ALFA|FLOW; fraction or flow=number >=0"},
    {K::SetSplitter, Q::Free, Q::AnyQualifier, "SetSplitterFree", &SplitterFreeStatement,
     "lower bound=number; upper bound=number"},
    {K::SetPump, Q::NoQualifier, Q::AnyQualifier, "SetPump", &PumpStatement,
     "unit name=name; inlet=stream#; outlet=stream#"},
    {K::SetPump, Q::Control, Q::AnyQualifier, "SetPumpControl", &PumpControlStatement,
     "outlet pressure=number bar >0"},
    {K::SetFlow, Q::Constrain, Q::AnyQualifier, "SetFlowConstraint", &FlowConstraintStatement,
     "stream=stream#; lower bound=bound ton/h; upper bound=bound ton/h"},
    {K::SetFlowTemperature, Q::Constrain, Q::AnyQualifier, "SetFlowTemperatureConstraint", &FlowTemperatureConstraintStatement,
     "stream=stream#; lower bound=bound C; upper bound=bound C"},
    {K::SetFlowPressure, Q::Constrain, Q::AnyQualifier, "SetFlowPressureConstraint", &FlowPressureConstraintStatement,
     "stream=stream#; lower bound=bound bar; upper bound=bound bar"},
    {K::SetFlowTwoPressure, Q::Constrain, Q::AnyQualifier, "SetFlowTwoPressureConstraint", &FlowTwoPressureConstraintStatement,
     "first stream=stream#; second stream=stream#"},
    {K::SetFlowGCV, Q::Constrain, Q::AnyQualifier, "SetFlowGCVConstraint", &FlowGCVConstraintStatement,
     "stream=stream#; lower bound=bound MJ/Sm3; upper bound=bound MJ/Sm3"},
    {K::SetFlowTVP, Q::Constrain, Q::AnyQualifier, "SetFlowTVPConstraint", &FlowTVPConstraintStatement,
     "stream=stream#; lower bound=bound bar; upper bound=bound bar"},
    {K::SetFlow, Q::Optimise, Q::AnyQualifier, "SetFlowOptimise", &FlowOptimiseStatement,
     "stream=stream#; direction=MAX|MIN; price=number"},
    {K::SetProduct, Q::Optimise, Q::AnyQualifier, "SetProductOptimise", &ProductOptimiseStatement,
     "stream=stream#; product=OIL|GAS; price=number"},
    {K::SetFuel, Q::Minimise, Q::AnyQualifier, "SetFuelMinimise", &FuelMinimiseStatement,
     "stream=stream#; price=number"},
    {K::SetFlow, Q::Equalise, Q::AnyQualifier, "SetFlowEqualise", &FlowEqualiseStatement,
     "stream=stream#; reference value=number; weight=number"},
    {K::Mark, Q::AnyQualifier, Q::AnyQualifier, "MarkPreCalc|MarkCalc|MarkPostCalc", &MarkStatement,
     ""},
    {K::SetCalculation, Q::Mode, Q::AnyQualifier, "SetCalculationMode", &DialectCalculationModeStatement,
     "calculation=SIMULATE|OPTIMISE"},
    {K::SetModel, Q::Mode, Q::AnyQualifier, "SetModelMode", &DialectModelModeStatement,
     "model=COMPLETE|LOCAL|APPROXIMATE|COMPLETE_GRADIENT"},
    {K::NoKeyword, Q::Termo, Q::Mode, "SetTermoMode", &TermoModeStatement,
     "equation of state=SRK|HVSRK; phases=TWOPHASE|MULTIPHASE"},
    {K::SetCompressor, Q::Mode, Q::AnyQualifier, "SetCompressorMode", &CompressorModeStatement,
     "compressor model=SIMPLE|COMPLETE"},
    {K::SetOptimal, Q::Mode, Q::AnyQualifier, "SetOptimalMode", &OptimalModeStatement,
     "optimiser=FAST|ROBUST|NPSOL"},
    {K::SetModel, Q::Iteration, Q::AnyQualifier, "SetModelIteration", &DialectModelIterationStatement,
     "pass limit=int >=1; tolerance=number; tear stream=stream#"},
    {K::SetOptimal, Q::Iteration, Q::AnyQualifier, "SetOptimalIteration", &OptimalIterationStatement,
     "pass count per call=int >=1; iteration limit=int >=0; tolerance=number >=0"},
};

} // namespace

namespace {

// Strips only spaces and tabs from both ends, so a carriage return or other whitespace stays in
// the text. An all-blank text comes back empty. The result is a view into the caller's text and
// must not outlive it.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Cuts at every separator and keeps empty pieces: "A||B" gives "A", "", "B". An empty text gives
// one empty piece, and a trailing separator gives a trailing empty piece. Callers that do not want
// empty pieces drop them themselves, as ParseArgument does for doubled blanks.
std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The loop runs one position past the last character so that the final piece, which has no
    // separator after it, is stored when i reaches the text's size.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == separator) {
            parts.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// Reads one end of a range in the catalogue text, such as the "-273.15" of ">-273.15" or the "19"
// of "1..19". strtod must consume the whole text, so "0x" or an empty text throws logic_error with
// the row's name. The error is a logic_error because the catalogue is fixed in the code and is not
// written by the user.
double RangeNumber(std::string_view text, const char* row) {
    // strtod needs a nul-terminated string, which a string_view does not guarantee, so the text is
    // copied first.
    const std::string s(text);
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (s.empty() || end != s.c_str() + s.size()) {
        throw std::logic_error(std::string("statement catalogue, ") + row + ": bad range number " + s);
    }
    return v;
}

// One "label=kind [unit] [range]" of a row.
Argument ParseArgument(std::string_view text, const char* row) {
    // Only the first '=' splits the argument. The trimmed text before it is the label. The text
    // after it is the kind, followed by optional unit and range tokens separated by blanks.
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        throw std::logic_error(std::string("statement catalogue, ") + row + ": no kind in " + std::string(text));
    }
    Argument a;
    a.label = std::string(Trim(text.substr(0, equals)));
    std::vector<std::string> tokens;
    // Empty tokens from doubled or trailing blanks are skipped. For example "outlet
    // temperature=number C >-273.15" gives the label "outlet temperature" and the tokens "number",
    // "C", ">-273.15".
    for (const std::string& t : Split(Trim(text.substr(equals + 1)), ' ')) {
        if (!t.empty()) tokens.push_back(t);
    }
    if (a.label.empty() || tokens.empty()) {
        throw std::logic_error(std::string("statement catalogue, ") + row + ": empty argument " + std::string(text));
    }
    // The kind keywords are all lowercase. A first token outside this map is a list of allowed
    // words if it holds a '|' or has no lowercase letter at all: "WEIGHT|MOL", "PRESSURE" and
    // "LoopModel|MeohModel|..." are word lists. An unknown lowercase word such as "real" is a
    // catalogue error.
    static const std::map<std::string, ArgumentKind> kKinds = {
        {"name", ArgumentKind::Name},       {"stream", ArgumentKind::Stream}, {"stream#", ArgumentKind::StreamNumber},
        {"text", ArgumentKind::Text},       {"int", ArgumentKind::Int},       {"number", ArgumentKind::Number},
        {"bound", ArgumentKind::Bound},     {"lowerbound", ArgumentKind::LowerBound},
        {"count", ArgumentKind::Count},     {"values", ArgumentKind::Values}};
    if (const auto kind = kKinds.find(tokens[0]); kind != kKinds.end()) {
        a.kind = kind->second;
    } else if (tokens[0].find('|') != std::string::npos ||
               tokens[0].find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos) {
        a.kind = ArgumentKind::Word;
        // The words are split on '|' and kept exactly as written. "DEFAULT|PLAIN" gives two
        // allowed words, and a lone "INTERVAL" gives one. CheckWord later compares the line's word
        // against them with letter case.
        a.words = Split(tokens[0], '|');
    } else {
        throw std::logic_error(std::string("statement catalogue, ") + row + ": unknown kind " + tokens[0]);
    }
    // Each later token is a range or the unit. ">=" is tested before ">" because ">=0" also starts
    // with ">". A token holding ".." is an interval. Anything else is the unit, and a second unit
    // throws. "number bar >0" therefore gives unit "bar", minimum 0, open.
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        std::string_view t = tokens[i];
        if (t.starts_with(">=")) {
            a.minimum = RangeNumber(t.substr(2), row);
        } else if (t.starts_with(">")) {
            a.minimum = RangeNumber(t.substr(1), row);
            a.minimum_open = true;
        } else if (const std::size_t dots = t.find(".."); dots != std::string_view::npos) {
            std::string_view low = t.substr(0, dots);
            std::string_view high = t.substr(dots + 2);
            if (low.starts_with("(")) {
                a.minimum_open = true;
                low.remove_prefix(1);
            }
            if (high.ends_with("]")) high.remove_suffix(1);
            a.minimum = RangeNumber(low, row);
            a.maximum = RangeNumber(high, row);
        } else if (a.unit.empty()) {
            a.unit = std::string(t);
        } else {
            throw std::logic_error(std::string("statement catalogue, ") + row + ": two units in " + std::string(text));
        }
    }
    return a;
}

// An all-blank signature, such as that of the Mark row, gives no arguments, so the statement must
// be written with an empty list. Otherwise each ';'-separated part becomes one Argument, parsed
// with the row's name for error messages.
std::vector<Argument> ParseArguments(const StatementEntry& entry) {
    std::vector<Argument> arguments;
    const std::string_view text = Trim(entry.arguments);
    if (text.empty()) return arguments;
    for (const std::string& part : Split(text, ';')) arguments.push_back(ParseArgument(part, entry.name));
    // A count must stand second to last, with its value list last, and a value list must follow a
    // count. "count=count >=0; heads=values J/kg" passes. A values argument first, or a count
    // followed by more than its list, throws. CheckArguments relies on this layout when it treats
    // every word after the count as a list value.
    int counts = 0;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i].kind == ArgumentKind::Count) {
            ++counts;
            if (i + 2 != arguments.size() || arguments[i + 1].kind != ArgumentKind::Values) {
                throw std::logic_error(std::string("statement catalogue, ") + entry.name +
                                       ": a count must be followed by the values, last");
            }
        } else if (arguments[i].kind == ArgumentKind::Values && (i == 0 || arguments[i - 1].kind != ArgumentKind::Count)) {
            throw std::logic_error(std::string("statement catalogue, ") + entry.name + ": values without their count");
        }
    }
    if (counts > 1) throw std::logic_error(std::string("statement catalogue, ") + entry.name + ": two counts");
    return arguments;
}

// True for the SetPxModel and SetPxPrecalc rows. Their statements end in ";" after the closing
// parenthesis. StatementForm appends that ";", and WrittenPieces and CheckArguments use it to find
// where the argument list ends.
bool IsOpenServerRow(const StatementEntry& entry) {
    return entry.keyword == Keyword::SetPxModel || entry.keyword == Keyword::SetPxPrecalc;
}

// "an outlet pressure" reads better than "a outlet pressure".
std::string WithArticle(const std::string& label) {
    // Only the label's first character is tested against the lowercase vowels. "outlet pressure"
    // becomes "an outlet pressure", "speed" becomes "a speed", and an empty label gets "a".
    const bool vowel = !label.empty() && std::string_view("aeiou").find(label.front()) != std::string_view::npos;
    return (vowel ? "an " : "a ") + label;
}

// A percent sign is written right after the number and an empty unit adds nothing. 100 with "%"
// reads "100%", with "bar" "100 bar", and with no unit "100". %g keeps at most six significant
// digits, so 1234567 prints as "1.23457e+06".
std::string WithUnit(double value, const std::string& unit) {
    return unit.empty() || unit == "%" ? CFormat("%g%s", value, unit.c_str()) : CFormat("%g %s", value, unit.c_str());
}

// The range of an argument in words ("above 0 bar", "from 1 to 19").
std::string RangeText(const Argument& a) {
    // ParseArgument sets a maximum only together with a minimum, so these cases cover every parsed
    // argument. An open minimum with a maximum reads "above 0 and at most 1"; a closed one reads
    // "from 1 to 19". A lone minimum reads "above 0 bar" or "at least 0". No range gives an empty
    // text.
    if (a.minimum && a.maximum) {
        return a.minimum_open ? "above " + WithUnit(*a.minimum, a.unit) + " and at most " + WithUnit(*a.maximum, a.unit)
                              : "from " + WithUnit(*a.minimum, a.unit) + " to " + WithUnit(*a.maximum, a.unit);
    }
    if (a.minimum) return (a.minimum_open ? "above " : "at least ") + WithUnit(*a.minimum, a.unit);
    return "";
}

// The comparisons are negated, so a NaN fails any bound that exists. An argument without bounds
// accepts every value. For ">0", 0 fails and 0.001 passes; for "0..100", both 0 and 100 pass
// because the maximum is inclusive.
bool InRange(const Argument& a, double v) {
    if (a.minimum && (a.minimum_open ? !(v > *a.minimum) : !(v >= *a.minimum))) return false;
    if (a.maximum && !(v <= *a.maximum)) return false;
    return true;
}

// Accepts one optional sign followed by at least one digit. "12" and "-5" pass; "1.5", "+" and ""
// fail. CheckArguments uses this to spot a decimal written with a comma, which splits into two
// all-digit words.
bool AllDigits(std::string_view word) {
    if (!word.empty() && (word.front() == '-' || word.front() == '+')) word.remove_prefix(1);
    return !word.empty() && word.find_first_not_of("0123456789") == std::string_view::npos;
}

// These are the kinds whose words CheckWord accepts as written. For them, CheckBlanks reports that
// a blank at an edge becomes part of the name rather than the value.
bool IsNameKind(ArgumentKind kind) {
    return kind == ArgumentKind::Name || kind == ArgumentKind::Stream || kind == ArgumentKind::Text;
}

// The argument (its label) that the n-th word of the line (from 0) stands
// for; the words of a value list share the list's label.
const Argument* ArgumentAt(const std::vector<Argument>& arguments, std::size_t n) {
    // A value list always comes last in a row that has one, so the list's label is returned for
    // its own index and for any index past it. A row without a list gives nullptr for an index
    // past its last argument. For "count; volume flows", n=0 is the count and n=3 is the volume
    // flows.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i].kind == ArgumentKind::Values || i == n) return &arguments[i];
    }
    return nullptr;
}

// The pieces of the argument text as the line writes them, between the
// commas (outside double quotes), for the check of blanks at their ends.
std::vector<std::string> WrittenPieces(std::string_view line, bool openserver) {
    // For a SetPxModel or SetPxPrecalc row, the text is kept up to, but not including, the
    // character just before the first ';', which removes the ')' of a line ending in ");". A
    // missing ';' or one in the first position leaves nothing. Other rows are cut at the first
    // ')'.
    std::string_view cut = line;
    if (openserver) {
        const std::size_t semicolon = cut.find(';');
        cut = cut.substr(0, semicolon == std::string_view::npos || semicolon == 0 ? 0 : semicolon - 1);
    } else {
        cut = cut.substr(0, cut.find(')'));
    }
    const std::size_t open = cut.find('(');
    // Without a '(' in the kept text there are no pieces to check, and the caller's loop does
    // nothing.
    if (open == std::string_view::npos) return {};
    // The statement name and the '(' are dropped, so only the argument text is left to split.
    cut.remove_prefix(open + 1);
    // The list starts with one empty piece, so "()" yields one empty piece, which CheckBlanks
    // reads as no arguments. Each unquoted comma then opens a new piece.
    std::vector<std::string> pieces(1);
    bool quoted = false;
    for (char c : cut) {
        // A double quote toggles quoting and is kept in the piece, so the comma inside "a,b" does
        // not start a new piece.
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted) {
            pieces.emplace_back();
        } else {
            pieces.back() += c;
        }
    }
    return pieces;
}

// Refuses an argument that is empty between commas, and one with a blank or tab at its start or
// end, because that blank would be kept as part of the name or value. It works on the raw line,
// because Words() would no longer show where the blanks stood.
void CheckBlanks(const Statement& statement, const StatementEntry& entry, const std::vector<Argument>& arguments,
                 const std::string& name) {
    if (statement.dialect() == Dialect::Column) return;  // blanks separate arguments there
    const bool openserver = IsOpenServerRow(entry);
    if (openserver && (statement.flags().Has(Qualifier::Mode) || statement.flags().Has(Qualifier::Calculate))) {
        return;  // a command text keeps its blanks and commas
    }
    const std::vector<std::string> pieces = WrittenPieces(statement.line(), openserver);
    if (pieces.size() == 1 && Trim(pieces[0]).empty()) return;  // no arguments: counted below
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string& piece = pieces[i];
        // The message adds the argument's label when the row has one for this position. Piece 2 of
        // SetExpanderControl has none and is reported by number only.
        const Argument* a = ArgumentAt(arguments, i);
        const std::string label = a != nullptr ? " (" + a->label + ")" : "";
        // An empty or all-blank piece, such as the middle one of "(a,,b)", is refused with the
        // statement's expected form as the correction.
        if (Trim(piece).empty()) {
            statement.Refuse(CFormat("argument %zu of %s%s is empty", i + 1, name.c_str(), label.c_str()),
                             "Write " + StatementForm(entry));
        }
        const bool leading = piece.front() == ' ' || piece.front() == '\t';
        const bool trailing = piece.back() == ' ' || piece.back() == '\t';
        if (!leading && !trailing) continue;
        // Outside SetPxModel and SetPxPrecalc rows, blanks are shown as underscores so they are
        // visible in the quoted text of the message: " inlet" appears as "_inlet". Tabs are not
        // replaced.
        std::string shown = piece;
        if (!openserver) {
            for (char& c : shown) {
                if (c == ' ') c = '_';
            }
        }
        const bool is_name = a != nullptr && IsNameKind(a->kind);
        // The correction names where the blank is. A leading blank is "after the comma". A
        // trailing one is "before the closing parenthesis" in the last piece and "before the
        // comma" elsewhere.
        const std::string where = leading ? "after the comma" : i + 1 == pieces.size() ? "before the closing parenthesis"
                                                                                      : "before the comma";
        statement.Refuse(CFormat("argument %zu of %s%s %s with a blank, which becomes part of the %s: \"%s\"", i + 1,
                                 name.c_str(), label.c_str(), leading ? "begins" : "ends",
                                 is_name ? "name" : "value", shown.c_str()),
                         "Remove the blank " + where);
    }
}

// One word of the line against its argument.
void CheckWord(const Statement& statement, const std::string& name, const Argument& a, const std::string& word,
               std::size_t position, int list_index) {
    // The subject of the messages. A list word reads "value 2 of the heads of SetCompHeadDesign".
    // Any other word reads "argument 1 of SetExpanderControl (outlet pressure, bar)", and the
    // comma and unit appear only when the row gives a unit.
    const std::string what = list_index >= 0
                                 ? CFormat("value %d of the %s of %s", list_index + 1, a.label.c_str(), name.c_str())
                                 : CFormat("argument %zu of %s (%s%s%s)", position + 1, name.c_str(), a.label.c_str(),
                                           a.unit.empty() ? "" : ", ", a.unit.c_str());
    // The range refusal, traced for "outlet pressure=number bar >0" and the value -2. The message
    // reads "the outlet pressure of SetExpanderControl is -2 bar, not above 0 bar". The correction
    // reads "Give an outlet pressure above 0 bar". " of " is inserted only for a closed minimum
    // without a maximum, as in "Give a count of at least 0".
    const auto range = [&](double v) {
        if (InRange(a, v)) return;
        const std::string subject =
            list_index >= 0 ? what : CFormat("the %s of %s", a.label.c_str(), name.c_str());
        // The minimum side is named whenever the minimum fails; otherwise the maximum was
        // exceeded. For "recycle=number % 0..100", 120 reads "above 100%".
        const std::string violation = a.minimum && (a.minimum_open ? !(v > *a.minimum) : !(v >= *a.minimum))
                                          ? (a.minimum_open ? "not above " : "below ") + WithUnit(*a.minimum, a.unit)
                                          : "above " + WithUnit(*a.maximum, a.unit);
        statement.Refuse(subject + " is " + WithUnit(v, a.unit) + ", " + violation,
                         (list_index >= 0 ? "Give " + a.label : "Give " + WithArticle(a.label)) +
                             (a.minimum && !a.maximum && !a.minimum_open ? " of " : " ") + RangeText(a));
    };
    // Name, stream and text words are accepted here as they are written.
    switch (a.kind) {
    case ArgumentKind::Name:
    case ArgumentKind::Stream:
    case ArgumentKind::Text:
        return;
    // A column stream number must be a whole number from 1 to 500. "0", "501" and "S1" are
    // refused.
    case ArgumentKind::StreamNumber: {
        int n = 0;
        if (!ScanWholeInt(word, n) || n < 1 || n > 500) {
            statement.Refuse(what + " is \"" + word + "\", which is no stream number of the column",
                             "Give a stream number from 1 to 500");
        }
        return;
    }
    // Ints and counts must scan as whole numbers and then meet their range. A count "-1" against
    // ">=0" gives "the count of SetCompFlowDesign is -1, below 0" and "Give a count of at least
    // 0".
    case ArgumentKind::Int:
    case ArgumentKind::Count: {
        int n = 0;
        if (!ScanWholeInt(word, n)) {
            statement.Refuse(what + " is \"" + word + "\", which is not a whole number", "Write a whole number");
        }
        range(n);
        return;
    }
    // Numbers and list values are scanned with ScanWholeNumber and range-checked. The correction
    // mentions the decimal point, because a decimal comma splits the value into two words.
    case ArgumentKind::Number:
    case ArgumentKind::Values: {
        double v = 0.0;
        if (!ScanWholeNumber(word, v)) {
            statement.Refuse(what + " is \"" + word + "\", which is not a number",
                             "Write a number, with a decimal point where it has decimals");
        }
        range(v);
        return;
    }
    // A bound may be a number or kUnboundWord, and a lower bound of the lowerbound kind may also
    // be kEqualWord. No range is applied to bounds; their order is checked in CheckBoundOrder.
    case ArgumentKind::Bound:
    case ArgumentKind::LowerBound: {
        double v = 0.0;
        const bool equal = a.kind == ArgumentKind::LowerBound && word == kEqualWord;
        if (word != kUnboundWord && !equal && !ScanWholeNumber(word, v)) {
            statement.Refuse(what + " is \"" + word + "\", which is neither a number nor UNBOUND",
                             a.kind == ArgumentKind::LowerBound ? "Write a number, UNBOUND or EQUAL"
                                                                : "Write a number or UNBOUND");
        }
        return;
    }
    case ArgumentKind::Word: {
        // The word as a whole: one that only holds a listed word (HV-SRK,
        // NOTMULTIPHASE, Not_Complete_plant) is another word.
        if (std::find(a.words.begin(), a.words.end(), word) != a.words.end()) return;
        // A listed word in other letter case: the hint says which case.
        const auto upper = [](std::string text) {
            // The character is cast to unsigned char before std::toupper, because passing a
            // negative char value other than EOF is undefined behaviour.
            for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return text;
        };
        std::string hint;
        // "temperature" against TEMPERATURE gives the hint ", in capitals". "loopmodel" against
        // LoopModel gives ", with the letter case as listed". If several listed words match
        // regardless of letter case, the last one sets the hint. A word matching none gets no
        // hint.
        for (const std::string& listed : a.words) {
            if (upper(listed) != upper(word)) continue;
            hint = listed == upper(listed) ? ", in capitals" : ", with the letter case as listed";
        }
        // For example "SetValveMode does not know the flash temperature" with "Write one of
        // TEMPERATURE, NOT_TEMPERATURE, in capitals". A one-word list reads "Write PRESSURE".
        statement.Refuse(CFormat("%s does not know the %s %s", name.c_str(), a.label.c_str(), word.c_str()),
                         "Write " + std::string(a.words.size() == 1 ? "" : "one of ") + Join(a.words, ", ") + hint);
    }
    }
}

// A row's lower and upper bound (of a free variable or a constraint), and
// the lower and upper end of a property interval, in their order: a lower
// one above the upper one leaves no value between them. A bound word stands
// for no bound. A bound without a unit of its own is in the unit of the
// quantity the row names, where it has one (a methanol plant result).
void CheckBoundOrder(const Statement& statement, const StatementEntry& entry, const std::string& name,
                     const std::vector<Argument>& arguments, const std::vector<std::string>& words) {
    // Finds the argument with a label, but only within the words the line gives, so a line too
    // short to reach both bounds skips the check.
    const auto at = [&](const std::string& label) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < arguments.size() && i < words.size(); ++i) {
            if (arguments[i].label == label) return i;
        }
        return std::nullopt;
    };
    // The pair "lower bound"/"upper bound" and the pair "lower end"/"upper end" are each checked
    // in turn.
    for (const char* limit : {"bound", "end"}) {
        const std::optional<std::size_t> low = at(std::string("lower ") + limit);
        const std::optional<std::size_t> high = at(std::string("upper ") + limit);
        if (!low || !high) continue;
        double lower = 0.0, upper = 0.0;
        // Only two numbers are compared: a bound word fails ScanWholeNumber and skips the pair,
        // and equal numbers pass. SetCompPressureFree(50,40,45) has lower 50 above upper 40 and is
        // refused.
        if (!ScanWholeNumber(words[*low], lower) || !ScanWholeNumber(words[*high], upper) || lower <= upper) continue;
        std::string unit = arguments[*low].unit;
        // An ExModel constraint's bounds have no unit in the row, so the unit is taken from
        // ExModelResultUnit of the line's first word, the result name.
        if (unit.empty() && entry.keyword == Keyword::SetExModel && entry.qualifier == Qualifier::Constrain) {
            unit = ExModelResultUnit(words[0]);
        }
        // The message reads for example "SetCompPressureFree gives the lower bound 50 bar above
        // the upper bound 40 bar, so no value lies between them".
        statement.Refuse(CFormat("%s gives the lower %s %s above the upper %s %s, so no value lies between them",
                                 name.c_str(), limit, WithUnit(lower, unit).c_str(), limit,
                                 WithUnit(upper, unit).c_str()),
                         CFormat("Write the lower %s first, at most the upper %s", limit, limit));
    }
}

} // namespace

// Parses each row's signature once, on first use, so a fault in the catalogue text throws only
// when that row is first checked or shown. The cache is keyed by the entry's address, so a copied
// entry is parsed again under its own key. The returned reference stays valid because inserting
// into a std::map does not move existing elements.
const std::vector<Argument>& ArgumentsOf(const StatementEntry& entry) {
    static std::map<const StatementEntry*, std::vector<Argument>> parsed;
    auto found = parsed.find(&entry);
    if (found == parsed.end()) found = parsed.emplace(&entry, ParseArguments(entry)).first;
    return found->second;
}

// A row may list several spellings separated by '|': the Mark row gives "MarkPreCalc", "MarkCalc"
// and "MarkPostCalc".
std::vector<std::string> WrittenNames(const StatementEntry& entry) { return Split(entry.name, '|'); }

// The first spelling is the one that StatementForm and the messages use when the line's own
// spelling is not one of the row's.
std::string WrittenName(const StatementEntry& entry) { return WrittenNames(entry).front(); }

// Besides an exact spelling, a name ending in "Constraint" is also accepted without its last
// letter, so "SetFlowConstrain" is written as SetFlowConstraint.
bool IsWrittenAs(const StatementEntry& entry, std::string_view word) {
    for (const std::string& name : WrittenNames(entry)) {
        if (word == name) return true;
        if (name.ends_with("Constraint") && word == std::string_view(name).substr(0, name.size() - 1)) return true;
    }
    return false;
}

// Builds the expected spelling from the labels, marking the value list with "...". The
// SetCompFlowDesign row gives "SetCompFlowDesign(count,volume flows...)". A SetPxModel row gives
// "SetPxModel(model);".
std::string StatementForm(const StatementEntry& entry) {
    std::vector<std::string> labels;
    for (const Argument& a : ArgumentsOf(entry)) labels.push_back(a.kind == ArgumentKind::Values ? a.label + "..." : a.label);
    return WrittenName(entry) + "(" + Join(labels, ",") + ")" + (IsOpenServerRow(entry) ? ";" : "");
}

// Gives every spelling of every row of the dialect, in table order.
std::vector<std::string> StatementNames(Dialect dialect) {
    std::vector<std::string> names;
    for (const StatementEntry& entry : StatementOrder(dialect)) {
        for (const std::string& name : WrittenNames(entry)) names.push_back(name);
    }
    return names;
}

// Checks one statement line against its row, in this order: that an argument list is present, the
// blanks around the commas, the number of fixed words, each fixed word, the order of paired
// bounds, and then either the length and words of a value list or a surplus of words. Each fault
// is reported through statement.Refuse with a suggested correction.
void CheckArguments(const Statement& statement, const StatementEntry& entry) {
    const std::vector<Argument>& arguments = ArgumentsOf(entry);
    const std::string written = statement.WrittenName();
    // Messages use the line's own spelling when it belongs to this row (for example "MarkCalc"),
    // and otherwise the row's first spelling.
    const std::string name = IsWrittenAs(entry, written) ? written : WrittenName(entry);
    // A row without arguments is satisfied by a line without a list. Otherwise a line that has a
    // '(' but no complete list is reported as split over lines, and a line without a '(' is
    // reported as having no list.
    if (!statement.HasArguments()) {
        if (arguments.empty()) return;
        // An argument list that opens and does not close: the rest of the
        // statement stands on the next line.
        if (statement.LineContains("(")) {
            statement.Refuse(name + " is split over lines: its argument list opens on this line and does not end "
                                    "here with " + (IsOpenServerRow(entry) ? "\");\"" : "\")\""),
                             "Write the whole statement on one line: " + StatementForm(entry));
        }
        statement.Refuse(name + " has no argument list in parentheses on its line",
                         "Write the whole statement on one line: " + StatementForm(entry));
    }
    CheckBlanks(statement, entry, arguments, name);

    const std::vector<std::string> words = statement.Words();
    // count_at is the index of the count argument, or the argument count when the row has none.
    // ParseArguments allows at most one count.
    std::size_t expected = arguments.size();
    std::size_t count_at = arguments.size();
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i].kind == ArgumentKind::Count) count_at = i;
    }
    // The fixed words are those up to and including the count. For "count=count >=0; volume
    // flows=values m3/h", before_list is 1. A row without a count has all its arguments fixed.
    const std::size_t before_list = count_at < arguments.size() ? count_at + 1 : arguments.size();
    // The message names the first missing label. A line giving one word to SetCompPressureFree
    // reads "takes 3 arguments, the line gives 1: the upper bound is missing".
    if (words.size() < before_list) {
        statement.Refuse(CFormat("%s takes %zu argument%s, the line gives %zu: the %s is missing", name.c_str(),
                                 before_list, before_list == 1 ? "" : "s", words.size(),
                                 arguments[words.size()].label.c_str()),
                         "Write " + StatementForm(entry));
    }
    // Each fixed word is checked with list_index -1, so messages name it by argument position.
    // Bound order is then checked on the fixed words.
    for (std::size_t i = 0; i < before_list; ++i) CheckWord(statement, name, arguments[i], words[i], i, -1);
    CheckBoundOrder(statement, entry, name, arguments, words);
    if (count_at < arguments.size()) {
        int n = 0;
        // The list length comes from the count word, and a negative count is treated as zero. For
        // the words "3","100","200","300", n=3 gives expected = 0+1+3 = 4, which matches.
        ScanWholeInt(words[count_at], n);
        expected = count_at + 1 + static_cast<std::size_t>(std::max(n, 0));
        if (words.size() != expected) {
            const Argument& list = arguments[count_at + 1];
            // A mismatch reads for example "SetCompHeadDesign gives the count 3 but 2 heads" and
            // asks for as many heads as the count says.
            statement.Refuse(CFormat("%s gives the %s %d but %zu %s", name.c_str(), arguments[count_at].label.c_str(), n,
                                     words.size() - count_at - 1, list.label.c_str()),
                             CFormat("Give as many %s as the %s says", list.label.c_str(),
                                     arguments[count_at].label.c_str()));
        }
        // Each list word is checked against the values argument, with list_index counted from 0
        // after the count, so messages read "value 1", "value 2" and so on.
        for (std::size_t i = count_at + 1; i < words.size(); ++i) {
            CheckWord(statement, name, arguments[count_at + 1], words[i], i, static_cast<int>(i - count_at - 1));
        }
        // With a list, the word count was already compared exactly, so the surplus check below
        // applies only to rows without a count.
        return;
    }
    // More words than arguments. When the last argument is a number and both the last expected
    // word and the first surplus word are all digits, a decimal comma is the likely cause:
    // SetExpanderControl(12,5) is told to write 12.5.
    if (words.size() > expected) {
        std::string fix = "Write " + StatementForm(entry);
        if (expected > 0 && arguments[expected - 1].kind == ArgumentKind::Number && AllDigits(words[expected - 1]) &&
            AllDigits(words[expected])) {
            fix = "A comma separates arguments: write a decimal with a point (" + words[expected - 1] + "." +
                  words[expected] + ")";
        }
        statement.Refuse(CFormat("%s takes %zu argument%s, the line gives %zu", name.c_str(), expected,
                                 expected == 1 ? "" : "s", words.size()),
                         fix);
    }
}

// The column dialect gets its own table and every other dialect gets the main one. The span refers
// to the static arrays, so it stays valid for the whole run.
std::span<const StatementEntry> StatementOrder(Dialect dialect) {
    if (dialect == Dialect::Column) return kColumnStatementOrder;
    return kStatementOrder;
}

} // namespace orv::configuration
