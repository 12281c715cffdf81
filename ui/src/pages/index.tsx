import { PagePlaceholder } from "./PagePlaceholder";

export const WelcomeScreen = () => <PagePlaceholder titleKey="welcome_title" />;
export const PathScreen = () => <PagePlaceholder titleKey="path_title" />;
export const OptionsScreen = () => <PagePlaceholder titleKey="options_title" />;
export const ReviewScreen = () => <PagePlaceholder titleKey="review_title" />;
export const InstallScreen = () => <PagePlaceholder titleKey="wizard_step_install" />;
export const DoneScreen = () => <PagePlaceholder titleKey="wizard_step_done" />;
export const SettingsScreen = () => <PagePlaceholder titleKey="settings_title" />;
export const AboutScreen = () => <PagePlaceholder titleKey="about_title" initStore={false} />;
