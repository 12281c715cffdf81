export { AboutScreen } from "./AboutScreen";
export { DoneScreen } from "./DoneScreen";
export { InstallScreen } from "./InstallScreen";
export { OptionsScreen } from "./OptionsScreen";
export { PathScreen } from "./PathScreen";
export { ReviewScreen } from "./ReviewScreen";
export { SettingsScreen } from "./SettingsScreen";
export { WelcomeScreen } from "./WelcomeScreen";
