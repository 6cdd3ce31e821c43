import './kit.css';

export { Button } from './Button';
export { Card } from './Card';
export { CodeDisplay } from './CodeDisplay';
export { EmptyBox } from './EmptyBox';
export { Eyebrow } from './Eyebrow';
export { Facts } from './Facts';
export { Field, inputClass } from './Field';
export { Gate } from './Gate';
export { List } from './List';
export { LoadingLine } from './LoadingLine';
export { Notice } from './Notice';
export { Page } from './Page';
export { PageBody } from './PageBody';
export { PageHeader } from './PageHeader';
export { Row } from './Row';
export { Sections } from './Sections';
export { Status, type StatusTone } from './Status';
